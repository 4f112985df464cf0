"""Python binding of quirefold: turn a PDF into print-ready sheets for binding.

    import quirefold
    quirefold.page_count("report.pdf")                          # 10
    r = quirefold.make_booklet("report.pdf", "booklet.pdf", sheet="a4", signature=4,
                               margin="5mm", fold_marks=True)
    r.sheets, r.sheet, r.warnings                               # 3, 'A4', []
    r = quirefold.make_booklet("novel.pdf", "sheets.pdf", fold="octavo", signature=[4, 4, 5],
                               spine_margin="8mm", marks=["crop", "sewing"])
    r.instructions                                              # how to print and fold
    quirefold.plan("report.pdf", binding="right")               # the plan as Python data

Lengths (margin, gutter, creep and the edge margins) are points as numbers, or text with a
unit: "5mm", "0.5cm", "0.25in", "12pt". Bad option values raise ValueError; failures raise
QuirefoldError.

The shared library libquirefold_impose is looked up, in order: the path in the environment
variable QUIREFOLD_LIBRARY; where it was installed beside this package; next to this package (or
one directory up); the system's library path.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import dataclasses
import json
import os
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union

__all__ = [
    "__version__",
    "QuirefoldError",
    "BookletResult",
    "Cell",
    "Fold",
    "page_count",
    "make_booklet",
    "booklet_bytes",
    "plan",
    "SHEETS",
    "library_path",
]

__version__ = "0.3.0"

SHEETS = ("auto", "a3", "a4", "a5", "b4", "b5", "letter", "legal", "tabloid")
FOLDS = ("folio", "quarto", "octavo", "sextodecimo")
MARKS = ("fold", "crop", "collation", "sewing")

PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Length = Union[int, float, str]
Grid = Union[str, Tuple[int, int]]


class QuirefoldError(Exception):
    """A failure reported by the library; str() is the library's message."""


@dataclasses.dataclass
class Cell:
    """One cell of a sheet side, as it stands on the printed sheet."""

    sheet: int  # 1-based
    side: str  # "front" or "back"
    row: int  # 0 is the top of the side as printed
    column: int  # 0 is the left
    page: Optional[int]  # 1-based input page; None for a blank cell
    turn: int  # 0 or 180: clockwise degrees the page is turned
    scale: float  # of the page's own size
    x: float  # where the visible page lands, points from the sheet's lower left
    y: float
    width: float
    height: float
    clipped: bool  # the page is cut at the edges of its cell


@dataclasses.dataclass
class Fold:
    """One fold of the folding instructions, in order; the last is the spine."""

    vertical: bool  # along a vertical line (else a horizontal one)
    under: str  # the half that goes under: "left", "right" or "top"
    at: List[float]  # the lines it makes on the flat sheet: x (vertical) or y, in points


@dataclasses.dataclass
class BookletResult:
    """What one booklet call reports."""

    sheet: str  # "A4", "Letter", ... or "custom"
    sheet_width: float  # points
    sheet_height: float
    input_pages: int  # pages of the input document
    pages: int  # pages placed, after the selection
    sheets: int
    sides: int
    blanks: int  # blank cells
    signatures: int
    warnings: List[str]
    data: Optional[bytes] = None  # the output, from booklet_bytes()
    layout: str = ""  # "folio", "quarto", "octavo", "sextodecimo", "nup" or "cut-stack"
    columns: int = 0  # cells of a side
    rows: int = 0
    cells: List[Cell] = dataclasses.field(default_factory=list)  # sheet by sheet, front, back
    instructions: str = ""  # how to print and fold, in words
    output_sides: int = 0  # pages of the output (fewer with `sides`)
    folds: List[Fold] = dataclasses.field(default_factory=list)


_Progress = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_long, ctypes.c_long)


class _Slot(ctypes.Structure):
    _fields_ = [("page", ctypes.c_int), ("scale", ctypes.c_double), ("x", ctypes.c_double),
                ("y", ctypes.c_double), ("width", ctypes.c_double), ("height", ctypes.c_double),
                ("turn", ctypes.c_int), ("clipped", ctypes.c_int)]


class _Fold(ctypes.Structure):
    _fields_ = [("vertical", ctypes.c_int), ("under", ctypes.c_char_p), ("lines", ctypes.c_int),
                ("at", ctypes.POINTER(ctypes.c_double))]


class _Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("sheet", ctypes.c_char_p),
        ("signature", ctypes.c_int),
        ("binding", ctypes.c_int),
        ("flip", ctypes.c_int),
        ("cover", ctypes.c_int),
        ("pages", ctypes.c_char_p),
        ("margin", ctypes.c_double),
        ("gutter", ctypes.c_double),
        ("creep", ctypes.c_double),
        ("scale", ctypes.c_int),
        ("fold_marks", ctypes.c_int),
        ("compress", ctypes.c_int),
        ("annotations", ctypes.c_int),
        # Since 0.3.
        ("fold", ctypes.c_int),
        ("signatures", ctypes.c_char_p),
        ("flyleaves", ctypes.c_int),
        ("spine_margin", ctypes.c_double),
        ("fore_edge_margin", ctypes.c_double),
        ("head_margin", ctypes.c_double),
        ("tail_margin", ctypes.c_double),
        ("marks", ctypes.c_int),
        ("sewing_stations", ctypes.c_int),
        ("sides", ctypes.c_int),
        ("reverse", ctypes.c_int),
        ("nup_columns", ctypes.c_int),
        ("nup_rows", ctypes.c_int),
        ("cut_stack_columns", ctypes.c_int),
        ("cut_stack_rows", ctypes.c_int),
        ("threads", ctypes.c_int),
        ("progress", _Progress),
        ("progress_user", ctypes.c_void_p),
    ]


class _Input(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char_p), ("data", ctypes.c_void_p), ("size", ctypes.c_size_t),
                ("name", ctypes.c_char_p)]


class _Result(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("status", ctypes.c_int),
        ("message", ctypes.c_char_p),
        ("option", ctypes.c_char_p),
        ("sheet_name", ctypes.c_char_p),
        ("sheet_width", ctypes.c_double),
        ("sheet_height", ctypes.c_double),
        ("input_pages", ctypes.c_int),
        ("pages", ctypes.c_int),
        ("sheets", ctypes.c_int),
        ("sides", ctypes.c_int),
        ("blanks", ctypes.c_int),
        ("signatures", ctypes.c_int),
        ("warning_count", ctypes.c_int),
        ("warnings", ctypes.POINTER(ctypes.c_char_p)),
        ("plan", ctypes.c_void_p),
        ("plan_json", ctypes.c_char_p),
        ("output", ctypes.c_void_p),
        ("output_size", ctypes.c_size_t),
        ("internal", ctypes.c_void_p),
        # Since 0.3.
        ("layout", ctypes.c_char_p),
        ("columns", ctypes.c_int),
        ("rows", ctypes.c_int),
        ("cells", ctypes.POINTER(_Slot)),
        ("instructions", ctypes.c_char_p),
        ("output_sides", ctypes.c_int),
        ("fold_count", ctypes.c_int),
        ("folds", ctypes.POINTER(_Fold)),
    ]


_OK, _BAD_OPTION = 0, 1
_BINDINGS = {"left": 0, "right": 1}
_FLIPS = {"short": 0, "long": 1}
_SCALES = {"fit": 0, "shrink": 1, "none": 2}
_ANNOTATIONS = {"print": 0, "none": 1}
_FOLDS = {name: i for i, name in enumerate(FOLDS)}
_MARK_BITS = {name: 1 << i for i, name in enumerate(MARKS)}
_SIDES = {"all": 0, "fronts": 1, "backs": 2}

_lib = None
library_path: Optional[str] = None


def _candidates():
    env = os.environ.get("QUIREFOLD_LIBRARY")
    if env:
        yield env
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here, os.path.dirname(here)]
    try:  # an installed package knows where the library was installed beside it
        from ._installed import LIBRARY_DIR
        folders.insert(0, os.path.normpath(os.path.join(here, LIBRARY_DIR)))
    except ImportError:
        pass
    for d in folders:
        for name in ("libquirefold_impose.so", "libquirefold_impose.so.0",
                     "libquirefold_impose.dylib"):
            p = os.path.join(d, name)
            if os.path.exists(p):
                yield p
    found = ctypes.util.find_library("quirefold_impose")
    if found:
        yield found
    yield "libquirefold_impose.so.0"


def _load():
    global _lib, library_path
    if _lib is not None:
        return _lib
    errors = []
    for cand in _candidates():
        try:
            lib = ctypes.CDLL(cand)
        except OSError as e:
            errors.append(f"{cand}: {e}")
            continue
        if not hasattr(lib, "quirefold_impose_options_init_size"):
            errors.append(f"{cand}: a library older than version 0.3")
            continue
        lib.quirefold_impose_options_init_size.argtypes = [ctypes.POINTER(_Options),
                                                           ctypes.c_size_t]
        lib.quirefold_impose_options_init_size.restype = None
        lib.quirefold_impose_result_init_size.argtypes = [ctypes.POINTER(_Result),
                                                          ctypes.c_size_t]
        lib.quirefold_impose_result_init_size.restype = None
        lib.quirefold_impose_result_free.argtypes = [ctypes.POINTER(_Result)]
        lib.quirefold_impose_result_free.restype = None
        lib.quirefold_impose.argtypes = [ctypes.POINTER(_Input), ctypes.c_char_p,
                                         ctypes.POINTER(_Options), ctypes.POINTER(_Result)]
        lib.quirefold_impose.restype = ctypes.c_int
        lib.quirefold_impose_plan.argtypes = [ctypes.POINTER(_Input), ctypes.POINTER(_Options),
                                              ctypes.POINTER(_Result)]
        lib.quirefold_impose_plan.restype = ctypes.c_int
        lib.quirefold_impose_parse_length.argtypes = [ctypes.c_char_p,
                                                      ctypes.POINTER(ctypes.c_double)]
        lib.quirefold_impose_parse_length.restype = ctypes.c_int
        lib.quirefold_impose_version.argtypes = []
        lib.quirefold_impose_version.restype = ctypes.c_char_p
        _lib, library_path = lib, cand
        return lib
    raise QuirefoldError("cannot load the quirefold library (" + "; ".join(errors) + ")")


def _path_bytes(path: PathType) -> bytes:
    if isinstance(path, bytes):
        return path
    if isinstance(path, str) or hasattr(path, "__fspath__"):
        return os.fsencode(path)
    raise TypeError(f"expected str, bytes or os.PathLike, not {type(path).__name__}")


def _choice(name: str, value: str, table: dict) -> int:
    if not isinstance(value, str) or value not in table:
        raise ValueError(f"{name} must be one of {', '.join(table)}, not {value!r}")
    return table[value]


def _length(lib, name: str, value: Length) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise ValueError(f"{name} must be a length in points or text such as '5mm', "
                         f"not {value!r}")
    if isinstance(value, str):
        points = ctypes.c_double()
        if not lib.quirefold_impose_parse_length(value.encode(), ctypes.byref(points)):
            raise ValueError(f"{name} must be a length such as 12, '12pt', '5mm' or '0.5in', "
                             f"not {value!r}")
        return points.value
    if not value >= 0:
        raise ValueError(f"{name} must not be negative, not {value!r}")
    return float(value)


_INT_MAX = 2**31 - 1


def _whole(name: str, value: Any, what: str, least: int = 0) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not least <= value <= _INT_MAX:
        raise ValueError(f"{name} must be {what}, not {value!r}")
    return value


def _signatures(signature: Union[int, Sequence[int]]) -> Tuple[int, Optional[bytes]]:
    """A number of sheets per signature, or a list of them as the library's text."""
    what = "0, a number of sheets or a list of them such as [4, 4, 5]"
    if isinstance(signature, (list, tuple)):
        if not signature:
            raise ValueError(f"signature must be {what}, not {signature!r}")
        for n in signature:
            _whole("signature", n, what, 1)
        return 0, ",".join(str(n) for n in signature).encode()
    return _whole("signature", signature, what), None


def _marks(marks: Union[None, str, Sequence[str]]) -> int:
    words = marks.split(",") if isinstance(marks, str) else marks
    if words is None:
        return 0
    if not isinstance(words, (list, tuple, set, frozenset)) or not all(
            isinstance(w, str) and w in _MARK_BITS for w in words):
        raise ValueError(f"marks must be a list of {', '.join(MARKS)}, not {marks!r}")
    bits = 0
    for w in words:
        bits |= _MARK_BITS[w]
    return bits


def _grid(name: str, value: Optional[Grid]) -> Tuple[int, int]:
    """(columns, rows) from (2, 3) or "2x3"; (0, 0) for None. The library checks the range."""
    if value is None:
        return 0, 0
    what = "(columns, rows) or text such as '2x3'"
    parts: Any = value.split("x") if isinstance(value, str) else value
    if not isinstance(parts, (list, tuple)) or len(parts) != 2:
        raise ValueError(f"{name} must be {what}, not {value!r}")
    if isinstance(value, str):
        if not all(p.isdigit() and p.isascii() for p in parts):
            raise ValueError(f"{name} must be {what}, not {value!r}")
        parts = [int(p) for p in parts]
    columns, rows = (_whole(name, p, what) for p in parts)
    return columns, rows


def _options(lib, sheet="auto", signature=0, binding="left", flip="short", cover=False,
             pages=None, margin=0, gutter=0, creep=0, scale="fit", fold_marks=False,
             compress=True, annotations="print", fold="folio", flyleaves=0, spine_margin=0,
             fore_edge_margin=0, head_margin=0, tail_margin=0, marks=None, sewing_stations=3,
             sides="all", reverse=False, nup=None, cut_stack=None, threads=0, progress=None):
    o = _Options()
    lib.quirefold_impose_options_init_size(ctypes.byref(o), ctypes.sizeof(o))
    if not isinstance(sheet, str):
        raise ValueError(f"sheet must be a name such as 'a4' or a size such as '300x200mm', "
                         f"not {sheet!r}")
    o.sheet = sheet.encode()
    o.signature, o.signatures = _signatures(signature)
    o.binding = _choice("binding", binding, _BINDINGS)
    o.flip = _choice("flip", flip, _FLIPS)
    o.cover = 1 if cover else 0
    if pages is not None:
        if not isinstance(pages, str):
            raise ValueError(f"pages must be text such as '1-5,8,11-z', not {pages!r}")
        o.pages = pages.encode()
    o.margin = _length(lib, "margin", margin)
    o.gutter = _length(lib, "gutter", gutter)
    o.creep = _length(lib, "creep", creep)
    o.scale = _choice("scale", scale, _SCALES)
    o.fold_marks = 1 if fold_marks else 0
    o.compress = 1 if compress else 0
    o.annotations = _choice("annotations", annotations, _ANNOTATIONS)
    o.fold = _choice("fold", fold, _FOLDS)
    o.flyleaves = _whole("flyleaves", flyleaves, "a number of leaves")
    o.spine_margin = _length(lib, "spine_margin", spine_margin)
    o.fore_edge_margin = _length(lib, "fore_edge_margin", fore_edge_margin)
    o.head_margin = _length(lib, "head_margin", head_margin)
    o.tail_margin = _length(lib, "tail_margin", tail_margin)
    o.marks = _marks(marks)
    o.sewing_stations = _whole("sewing_stations", sewing_stations, "a number of stations", 1)
    o.sides = _choice("sides", sides, _SIDES)
    o.reverse = 1 if reverse else 0
    o.nup_columns, o.nup_rows = _grid("nup", nup)
    o.cut_stack_columns, o.cut_stack_rows = _grid("cut_stack", cut_stack)
    o.threads = _whole("threads", threads, "0 (one per core) or a number of threads")
    if progress is not None and not callable(progress):
        raise ValueError(f"progress must be a function of (done, total), not {progress!r}")
    return o


def _progress_relay(progress: Optional[Callable[[int, int], Any]], raised: list):
    """A C callback that calls progress(done, total); an exception it raises is kept in
    `raised` (it cannot pass through the library) and later calls are skipped."""
    if progress is None:
        return _Progress()

    def relay(_user, done, total):
        if raised:
            return
        try:
            progress(done, total)
        except BaseException as e:  # re-raised once the library returns
            raised.append(e)
    return _Progress(relay)


def _cells(res) -> List[Cell]:
    if not res.cells or res.columns < 1 or res.rows < 1:
        return []
    cells = []
    per_side = res.columns * res.rows
    for i in range(res.sheets * 2 * per_side):
        c = res.cells[i]
        side, at = divmod(i, per_side)
        row, column = divmod(at, res.columns)
        cells.append(Cell(sheet=side // 2 + 1, side="back" if side % 2 else "front", row=row,
                          column=column, page=c.page if c.page > 0 else None, turn=c.turn,
                          scale=c.scale, x=c.x, y=c.y, width=c.width, height=c.height,
                          clipped=bool(c.clipped)))
    return cells


def _folds(res) -> List[Fold]:
    if not res.folds:
        return []
    return [Fold(vertical=bool(f.vertical), under=(f.under or b"").decode(),
                 at=[f.at[j] for j in range(f.lines)] if f.at else [])
            for f in (res.folds[k] for k in range(res.fold_count))]


def _call(src: Optional[PathType], data: Optional[bytes], dst: Optional[PathType],
          make: bool, options: dict, details: bool = True):
    lib = _load()
    opts = _options(lib, **options)
    raised: list = []
    relay = _progress_relay(options.get("progress"), raised)
    opts.progress = relay
    inp = _Input()
    keep = None
    if src is not None:
        inp.path = _path_bytes(src)
    else:
        keep = ctypes.create_string_buffer(bytes(data), len(data))
        inp.data = ctypes.cast(keep, ctypes.c_void_p)
        inp.size = len(data)
    out = _path_bytes(dst) if dst is not None else None
    res = _Result()
    lib.quirefold_impose_result_init_size(ctypes.byref(res), ctypes.sizeof(res))
    try:
        if make:
            status = lib.quirefold_impose(ctypes.byref(inp), out, ctypes.byref(opts),
                                          ctypes.byref(res))
        else:
            status = lib.quirefold_impose_plan(ctypes.byref(inp), ctypes.byref(opts),
                                               ctypes.byref(res))
        if raised:
            raise raised[0]
        message = (res.message or b"").decode("utf-8", "replace")
        if status == _BAD_OPTION:
            raise ValueError(message)
        if status != _OK:
            raise QuirefoldError(message)
        result = BookletResult(
            sheet=res.sheet_name.decode(),
            sheet_width=res.sheet_width,
            sheet_height=res.sheet_height,
            input_pages=res.input_pages,
            pages=res.pages,
            sheets=res.sheets,
            sides=res.sides,
            blanks=res.blanks,
            signatures=res.signatures,
            warnings=[res.warnings[i].decode("utf-8", "replace")
                      for i in range(res.warning_count)],
            layout=(res.layout or b"").decode(),
            columns=res.columns,
            rows=res.rows,
            instructions=(res.instructions or b"").decode("utf-8", "replace"),
            output_sides=res.output_sides,
        )
        if details:
            result.cells = _cells(res)
            result.folds = _folds(res)
        if make and out is None:
            result.data = ctypes.string_at(res.output, res.output_size)
        plan_data = json.loads(res.plan_json.decode()) if not make else None
        return result, plan_data
    finally:
        lib.quirefold_impose_result_free(ctypes.byref(res))
        del keep, relay


def page_count(path: PathType) -> int:
    """Number of pages of the PDF at path; raises QuirefoldError."""
    result, _ = _call(path, None, None, False, {}, details=False)
    return result.input_pages


def make_booklet(src: PathType, dst: PathType, *, sheet: str = "auto",
                 signature: Union[int, Sequence[int]] = 0, binding: str = "left",
                 flip: str = "short", cover: bool = False, pages: Optional[str] = None,
                 margin: Length = 0, gutter: Length = 0, creep: Length = 0, scale: str = "fit",
                 fold_marks: bool = False, compress: bool = True, annotations: str = "print",
                 fold: str = "folio", flyleaves: int = 0, spine_margin: Length = 0,
                 fore_edge_margin: Length = 0, head_margin: Length = 0, tail_margin: Length = 0,
                 marks: Union[None, str, Sequence[str]] = None, sewing_stations: int = 3,
                 sides: str = "all", reverse: bool = False, nup: Optional[Grid] = None,
                 cut_stack: Optional[Grid] = None, threads: int = 0,
                 progress: Optional[Callable[[int, int], Any]] = None) -> BookletResult:
    """Writes the sheets of the PDF at src to dst; the result's `instructions` say how to
    print and fold them.

    sheet: "auto" (the standard size nearest to the first page), a name from SHEETS, or a
    custom "WxH[unit]" such as "300x200mm"; fold: "folio" (2 pages a side, one fold),
    "quarto" (4, two folds), "octavo" (8, three) or "sextodecimo" (16, four);
    signature: sheets per signature (0: one), or a list such as [4, 4, 5] (later signatures
    take the last size); binding: "left" or "right"; flip: "short" or "long"; cover: keep the
    last page as the back cover; flyleaves: blank leaves before the first page and after the
    last; pages: ranges such as "1-5,8,11-z"; margin, gutter, creep: lengths;
    spine_margin, fore_edge_margin, head_margin, tail_margin: lengths inside each page's cell
    at those edges of the finished page; scale: "fit", "shrink" or "none";
    marks: any of "fold", "crop", "collation", "sewing" (a list, or text such as
    "crop,sewing"); fold_marks: the same as the "fold" mark; sewing_stations: sewing marks on
    each spine; sides: "all", "fronts" or "backs" (printers without duplex); reverse: the
    output's sides in reverse order; nup: (columns, rows) or "CxR" pages a side in reading
    order, unfolded; cut_stack: (columns, rows) or "CxR", for a stack cut into piles that are
    stacked in reading order; threads: threads the call works on (0: one per core);
    progress: called as progress(done, total) as the sides are written;
    compress: page content as stored and uncompressed streams compressed (False: content
    written decoded, as the classic library does); annotations: "print" (draw what a printer
    prints: filled form fields, stamps, comments) or "none".
    """
    options = dict(sheet=sheet, signature=signature, binding=binding, flip=flip, cover=cover,
                   pages=pages, margin=margin, gutter=gutter, creep=creep, scale=scale,
                   fold_marks=fold_marks, compress=compress, annotations=annotations, fold=fold,
                   flyleaves=flyleaves, spine_margin=spine_margin,
                   fore_edge_margin=fore_edge_margin, head_margin=head_margin,
                   tail_margin=tail_margin, marks=marks, sewing_stations=sewing_stations,
                   sides=sides, reverse=reverse, nup=nup, cut_stack=cut_stack, threads=threads,
                   progress=progress)
    result, _ = _call(src, None, dst, True, options)
    return result


def booklet_bytes(data: bytes, **options: Any) -> BookletResult:
    """The booklet of a PDF given as bytes, in the result's `data`; options as make_booklet."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"expected bytes, not {type(data).__name__}")
    result, _ = _call(None, bytes(data), None, True, options)
    return result


def plan(src: PathType, **options: Any) -> dict:
    """The plan of the booklet of src, written nowhere, options as make_booklet: a dict with
    "sheet" (name, width, height), the counts, the layout and its folds, and "sheets", each
    with "front" and "back" sides whose "left" and "right" are 1-based input pages or None for
    a blank, and their placement."""
    _, plan_data = _call(src, None, None, False, options, details=False)
    return plan_data

