import ctypes
import os
import pathlib
import shutil

import pytest

import quirefold

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "samples" / "sample.pdf"
FORM = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "annot_form.pdf"


def test_page_count_accepts_str_bytes_and_pathlike():
    assert quirefold.page_count(str(SAMPLE)) == 6
    assert quirefold.page_count(os.fsencode(str(SAMPLE))) == 6
    assert quirefold.page_count(SAMPLE) == 6


def test_missing_file_raises_with_the_library_message(tmp_path):
    missing = tmp_path / "missing.pdf"
    with pytest.raises(quirefold.QuirefoldError) as e:
        quirefold.page_count(missing)
    assert str(e.value) == f"cannot open {missing}: No such file or directory"


def test_not_a_pdf(tmp_path):
    junk = tmp_path / "junk.pdf"
    junk.write_bytes(b"hello, world\n")
    with pytest.raises(quirefold.QuirefoldError) as e:
        quirefold.page_count(junk)
    assert str(e.value) == f"no PDF objects found \u2014 not a PDF: {junk}"


def test_make_booklet_writes_a_booklet_and_returns_its_result(tmp_path):
    out = tmp_path / "booklet.pdf"
    r = quirefold.make_booklet(SAMPLE, out, sheet="a4")
    assert out.read_bytes().startswith(b"%PDF-1.5\n")  # compact: object streams
    assert quirefold.page_count(out) == 4  # six pages -> two sheets -> four sides
    assert (r.sheet, r.input_pages, r.pages, r.sheets, r.sides, r.blanks, r.signatures) == (
        "A4", 6, 6, 2, 4, 2, 1)
    assert r.sheet_width == pytest.approx(841.89) and r.sheet_height == pytest.approx(595.28)
    assert r.warnings == [] and r.data is None


@pytest.mark.parametrize("sheet,name", [
    ("auto", "A4"), ("a4", "A4"), ("letter", "Letter"), ("a3", "A3"), ("A5", "A5"),
    ("b4", "B4"), ("b5", "B5"), ("legal", "Legal"), ("tabloid", "Tabloid"),
    ("300x200mm", "custom")])
def test_every_sheet_name_is_accepted(tmp_path, sheet, name):
    out = tmp_path / f"b-{sheet}.pdf"
    assert quirefold.make_booklet(SAMPLE, out, sheet=sheet).sheet == name
    assert out.exists()


@pytest.mark.parametrize("options,field", [
    (dict(sheet="folio"), "sheet"),
    (dict(sheet=4), "sheet"),
    (dict(signature=-1), "signature"),
    (dict(signature=1.5), "signature"),
    (dict(binding="top"), "binding"),
    (dict(flip="sideways"), "flip"),
    (dict(scale="huge"), "scale"),
    (dict(annotations="all"), "annotations"),
    (dict(margin=-1), "margin"),
    (dict(gutter="3 furlongs"), "gutter"),
    (dict(creep=True), "creep"),
    (dict(pages="1-x"), "pages"),
    (dict(pages="7"), "pages"),           # past the last page: known only once loaded
    (dict(margin="20in"), "margin"),      # leaves no room on the sheet
    (dict(fold="duodecimo"), "fold"),
    (dict(fold=2), "fold"),
    (dict(signature=[4, 0]), "signature"),
    (dict(signature=[]), "signature"),
    (dict(signature=[4, "5"]), "signature"),
    (dict(signature=2**32), "signature"),   # would wrap round in a C int
    (dict(flyleaves=-1), "flyleaves"),
    (dict(flyleaves=1001), "flyleaves"),    # checked by the library
    (dict(spine_margin="wide"), "spine_margin"),
    (dict(fore_edge_margin=-1), "fore_edge_margin"),
    (dict(head_margin=True), "head_margin"),
    (dict(tail_margin="1 furlong"), "tail_margin"),
    (dict(marks=["glue"]), "marks"),
    (dict(marks="crop,,fold"), "marks"),
    (dict(marks=5), "marks"),
    (dict(sewing_stations=0), "sewing_stations"),
    (dict(sewing_stations=65), "sewing-stations"),
    (dict(sides="odd"), "sides"),
    (dict(nup=(2,)), "nup"),
    (dict(nup="2x"), "nup"),
    (dict(nup="2 x 2"), "nup"),
    (dict(nup=(0, 2)), "nup"),
    (dict(cut_stack=(65, 1)), "cut-stack"),
    (dict(cut_stack=(2.0, 2)), "cut_stack"),
    (dict(nup=(2, 2), fold="quarto"), "nup"),
    (dict(nup=(2, 2), cut_stack="2x2"), "cut-stack"),
    (dict(threads=-1), "threads"),
    (dict(threads=1025), "threads"),
    (dict(progress=5), "progress"),
])
def test_bad_values_raise_value_error_naming_the_option_and_write_nothing(
        tmp_path, options, field):
    out = tmp_path / "x.pdf"
    with pytest.raises(ValueError) as e:
        quirefold.make_booklet(SAMPLE, out, **options)
    assert field in str(e.value)
    assert not out.exists()


def test_options_reach_the_layout(tmp_path):
    r = quirefold.make_booklet(SAMPLE, tmp_path / "o.pdf", pages="z-1,1", signature=1,
                               cover=True, binding="right", flip="long", margin="5mm",
                               gutter=10, creep="0.5mm", scale="shrink", fold_marks=True)
    assert (r.pages, r.sheets, r.signatures, r.blanks) == (7, 2, 2, 1)


def test_plan_returns_the_pages_of_every_slot_and_writes_nothing(tmp_path):
    p = quirefold.plan(SAMPLE, flip="long")
    assert p["sheet"]["name"] == "A4"
    sides = [(s["front"]["left"], s["front"]["right"], s["back"]["left"], s["back"]["right"])
             for s in p["sheets"]]
    # Eight slots; the back of a long-edge flip is turned, so its pages change places.
    assert sides == [(None, 1, None, 2), (6, 3, 5, 4)]
    assert [s["back"]["turned"] for s in p["sheets"]] == [True, True]
    assert p["sheets"][0]["front"]["placement"]["left"] is None
    assert p["sheets"][0]["front"]["placement"]["right"]["turn"] == 0
    assert p["sheets"][0]["back"]["placement"]["right"]["turn"] == 180
    assert list(tmp_path.iterdir()) == []


def test_booklet_bytes_from_memory_to_memory(tmp_path):
    r = quirefold.booklet_bytes(SAMPLE.read_bytes(), sheet="letter")
    assert r.data.startswith(b"%PDF-1.5\n") and r.sheet == "Letter"
    out = tmp_path / "m.pdf"
    out.write_bytes(r.data)
    assert quirefold.page_count(out) == 4
    with pytest.raises(quirefold.QuirefoldError) as e:
        quirefold.booklet_bytes(b"not a pdf")
    assert str(e.value) == "no PDF objects found \u2014 not a PDF: (input in memory)"


def test_version():
    assert quirefold.__version__ == "0.3.0"


def test_non_ascii_paths(tmp_path):
    d = tmp_path / "Gefäß Ω"
    d.mkdir()
    src = d / "entrée.pdf"
    shutil.copy(SAMPLE, src)
    out = d / "livret é.pdf"
    quirefold.make_booklet(src, out)
    assert quirefold.page_count(out) == 4
    missing = d / "nicht da ü.pdf"
    with pytest.raises(quirefold.QuirefoldError) as e:
        quirefold.page_count(missing)
    assert str(e.value) == f"cannot open {missing}: No such file or directory"


def test_failed_create_leaves_existing_output_untouched(tmp_path):
    out = tmp_path / "keep.pdf"
    out.write_bytes(b"precious")
    with pytest.raises(quirefold.QuirefoldError):
        quirefold.make_booklet(tmp_path / "missing.pdf", out)
    assert out.read_bytes() == b"precious"


def test_wrong_path_type():
    with pytest.raises(TypeError):
        quirefold.page_count(42)


def test_compress_false_writes_decoded_content_like_the_classic_library(tmp_path):
    small = quirefold.booklet_bytes(SAMPLE.read_bytes(), sheet="a4").data
    plain = quirefold.booklet_bytes(SAMPLE.read_bytes(), sheet="a4", compress=False).data
    assert plain.startswith(b"%PDF-1.4\n") and b"/Type /ObjStm" not in plain
    assert len(small) < len(plain)


def test_annotations_print_by_default_and_none_leaves_them_out():
    printed = quirefold.booklet_bytes(FORM.read_bytes(), compress=False).data
    default = quirefold.booklet_bytes(FORM.read_bytes(), compress=False,
                                      annotations="print").data
    bare = quirefold.booklet_bytes(FORM.read_bytes(), compress=False, annotations="none").data
    assert printed == default
    # The fields' appearance streams come along only when they are printed.
    assert bare.startswith(b"%PDF-") and len(printed) > len(bare) + 1000


def test_records_have_the_layout_of_the_library():
    # Defaults the library writes land in the fields the binding reads: a field out of place
    # would show another value.
    lib = quirefold._load()
    o = quirefold._Options()
    lib.quirefold_impose_options_init_size(ctypes.byref(o), ctypes.sizeof(o))
    assert o.size == ctypes.sizeof(o)
    assert (o.compress, o.sewing_stations, o.fold, o.sides, o.threads, o.marks) == (1, 3, 0, 0, 0, 0)
    assert not o.progress and o.progress_user is None
    r = quirefold._Result()
    ctypes.memset(ctypes.byref(r), 0xAB, ctypes.sizeof(r))
    lib.quirefold_impose_result_init_size(ctypes.byref(r), ctypes.sizeof(r))
    assert (r.layout, r.instructions, r.fold_count, r.output_sides) == (b"", b"", 0, 0)
    assert not r.cells and not r.folds


@pytest.mark.parametrize("options,layout,grid,unders", [
    (dict(), "folio", (2, 1), ["left"]),
    (dict(binding="right"), "folio", (2, 1), ["right"]),
    (dict(fold="quarto"), "quarto", (2, 2), ["top", "left"]),
    (dict(fold="octavo"), "octavo", (4, 2), ["left", "top", "left"]),
    (dict(fold="octavo", binding="right"), "octavo", (4, 2), ["right", "top", "right"]),
    (dict(fold="sextodecimo"), "sextodecimo", (4, 4), ["top", "left", "top", "left"]),
])
def test_folded_layouts_report_their_grid_cells_and_folds(tmp_path, options, layout, grid,
                                                          unders):
    r = quirefold.make_booklet(SAMPLE, tmp_path / "f.pdf", **options)
    assert (r.layout, (r.columns, r.rows)) == (layout, grid)
    assert len(r.cells) == r.sheets * 2 * grid[0] * grid[1]
    assert sorted(c.page for c in r.cells if c.page) == [1, 2, 3, 4, 5, 6]
    assert {c.turn for c in r.cells} <= {0, 180}
    assert all(c.side in ("front", "back") and 0 <= c.row < grid[1] and 0 <= c.column < grid[0]
               for c in r.cells)
    assert [f.under for f in r.folds] == unders
    assert [f.vertical for f in r.folds] == [u != "top" for u in unders]
    # A fold k makes 1, 1, 2, 2 lines (the later folds go through folded paper), on the sheet.
    for f in r.folds:
        assert f.at and all(0 < a < (r.sheet_width if f.vertical else r.sheet_height)
                            for a in f.at)
    assert r.folds[0].at == [pytest.approx((r.sheet_width if r.folds[0].vertical
                                            else r.sheet_height) / 2)]
    assert r.instructions.startswith(layout)
    assert "fold: " + ", ".join(u + " under" for u in unders) in r.instructions
    assert r.output_sides == r.sides == quirefold.page_count(tmp_path / "f.pdf")


def test_folded_cells_turn_as_folding_needs():
    r = quirefold.booklet_bytes(SAMPLE.read_bytes(), fold="octavo")
    # An octavo side has a row of pages standing on their heads.
    assert 180 in {c.turn for c in r.cells if c.page}


def test_signature_lists(tmp_path):
    # Six pages on two folio sheets: [1] makes two signatures of a sheet, [2, 1] one of two.
    assert quirefold.plan(SAMPLE, signature=[1])["signatures"] == 2
    assert quirefold.plan(SAMPLE, signature=[2, 1])["signatures"] == 1
    r = quirefold.make_booklet(SAMPLE, tmp_path / "s.pdf", signature=(1, 1))
    assert (r.sheets, r.signatures) == (2, 2)


def test_flyleaves_add_blank_leaves_at_both_ends(tmp_path):
    # Six pages and a leaf (two pages) at each end: ten pages, three folio sheets.
    r = quirefold.make_booklet(SAMPLE, tmp_path / "l.pdf", flyleaves=1)
    assert (r.pages, r.sheets, r.blanks) == (6, 3, 6)


@pytest.mark.parametrize("nup", [(2, 2), [2, 2], "2x2"])
def test_nup_in_reading_order_upright(nup):
    r = quirefold.booklet_bytes(SAMPLE.read_bytes(), nup=nup)
    assert (r.layout, r.columns, r.rows, r.folds) == ("nup", 2, 2, [])
    front = [c for c in r.cells if c.sheet == 1 and c.side == "front"]
    assert [c.page for c in front] == [1, 2, 3, 4]
    # Upright on the front; the back is turned as the flip turns the sheet.
    assert {c.turn for c in front} == {0}


def test_cut_stack_reports_its_grid():
    r = quirefold.booklet_bytes(SAMPLE.read_bytes(), cut_stack="2x2")
    assert (r.layout, r.columns, r.rows, r.folds) == ("cut-stack", 2, 2, [])
    assert sorted(c.page for c in r.cells if c.page) == [1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize("options,sides", [
    (dict(sides="fronts"), 2), (dict(sides="backs", reverse=True), 2),
    (dict(reverse=True), 4), (dict(sides="all"), 4)])
def test_sides_for_printers_without_duplex(tmp_path, options, sides):
    out = tmp_path / "p.pdf"
    r = quirefold.make_booklet(SAMPLE, out, **options)
    assert (r.sides, r.output_sides, quirefold.page_count(out)) == (4, sides, sides)


@pytest.mark.parametrize("marks", [["crop"], "crop", ["collation"], ["sewing"],
                                   ("fold", "crop", "collation", "sewing"), {"sewing"}])
def test_marks_are_drawn(marks):
    plain = quirefold.booklet_bytes(SAMPLE.read_bytes(), margin="12mm", compress=False)
    marked = quirefold.booklet_bytes(SAMPLE.read_bytes(), margin="12mm", compress=False,
                                     marks=marks, sewing_stations=4)
    assert marked.data != plain.data


def test_edge_margins_make_pages_smaller():
    def scales(**options):
        r = quirefold.booklet_bytes(SAMPLE.read_bytes(), fold="quarto", **options)
        return [c.scale for c in r.cells if c.page]
    plain = scales()
    assert len(plain) == 6
    for edge in ("spine_margin", "fore_edge_margin", "head_margin", "tail_margin"):
        smaller = scales(**{edge: "15mm"})
        assert all(s < p for s, p in zip(smaller, plain)), edge


def test_progress_counts_up_to_its_total(tmp_path):
    calls = []
    quirefold.make_booklet(SAMPLE, tmp_path / "p.pdf", progress=lambda d, t: calls.append((d, t)))
    total = calls[-1][1]
    assert total >= 2 and calls == [(i, total) for i in range(1, total + 1)]
    calls.clear()
    quirefold.plan(SAMPLE, progress=lambda d, t: calls.append((d, t)))
    assert calls == []  # a plan writes no sheet


def test_an_exception_in_progress_is_raised_by_the_call():
    calls = []

    def stop(done, total):
        calls.append(done)
        raise KeyError("stop")
    with pytest.raises(KeyError):
        quirefold.booklet_bytes(SAMPLE.read_bytes(), progress=stop)
    assert calls == [1]  # not called again once it raised


def test_threads_do_not_change_the_output():
    one = quirefold.booklet_bytes(SAMPLE.read_bytes(), threads=1).data
    assert quirefold.booklet_bytes(SAMPLE.read_bytes(), threads=0).data == one
    assert quirefold.booklet_bytes(SAMPLE.read_bytes(), threads=3).data == one
