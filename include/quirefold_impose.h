/* quirefold imposition interface: booklets with options (signatures, right-to-left binding,
 * long-edge duplex, covers, page selection, sheet sizes, margins, gutter, creep, scaling, fold
 * marks), from a file or from memory, to a file or to memory, with a result record per call.
 *
 * Library: libquirefold_impose (pkg-config quirefold_impose; CMake quirefold::impose).
 * Every call runs synchronously on the caller's thread and keeps nothing between calls: there is
 * no process-wide state, so several threads may make booklets at once, each with its own
 * options and result records.
 *
 * Records are extensible: each begins with its size in bytes, which the _init call sets. A
 * library newer than the header a program was built with reads and writes only the fields that
 * the program's records hold.
 */
#ifndef QUIREFOLD_IMPOSE_H
#define QUIREFOLD_IMPOSE_H

#include <stddef.h>

#define QUIREFOLD_IMPOSE_VERSION "0.3.0"

#if defined(__GNUC__)
#define QUIREFOLD_IMPOSE_API __attribute__((visibility("default")))
#else
#define QUIREFOLD_IMPOSE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* binding */
#define QUIREFOLD_BINDING_LEFT 0  /* spine on the left: pages read left to right */
#define QUIREFOLD_BINDING_RIGHT 1 /* spine on the right: every side mirrored */
/* flip */
#define QUIREFOLD_FLIP_SHORT 0 /* duplex printers that flip on the short edge */
#define QUIREFOLD_FLIP_LONG 1  /* on the long edge: every back side turned 180 degrees */
/* scale */
#define QUIREFOLD_SCALE_FIT 0    /* scale up or down to fit the slot */
#define QUIREFOLD_SCALE_SHRINK 1 /* scale down to fit, never enlarge */
#define QUIREFOLD_SCALE_NONE 2   /* 100 %; what does not fit its slot is cut off */
/* annotations */
#define QUIREFOLD_ANNOTATIONS_PRINT 0 /* draw what a printer prints: filled form fields, stamps,
                                         comments with the Print flag, by their appearances */
#define QUIREFOLD_ANNOTATIONS_NONE 1  /* page content only */
/* fold: how each sheet is folded; the last fold is the spine */
#define QUIREFOLD_FOLD_FOLIO 0       /* 2 x 1 cells a side, landscape: fold left under */
#define QUIREFOLD_FOLD_QUARTO 1      /* 2 x 2, portrait: top under, left under */
#define QUIREFOLD_FOLD_OCTAVO 2      /* 4 x 2, landscape: left, top, left under */
#define QUIREFOLD_FOLD_SEXTODECIMO 3 /* 4 x 4, portrait: top, left, top, left under */
/* marks: bits */
#define QUIREFOLD_MARK_FOLD 1      /* short marks at the ends of every fold line */
#define QUIREFOLD_MARK_CROP 2      /* lines in the sheet margin continuing the cells' edges */
#define QUIREFOLD_MARK_COLLATION 4 /* a block on each signature's spine, stepping down */
#define QUIREFOLD_MARK_SEWING 8    /* sewing stations on the spine of each centre spread */
/* sides */
#define QUIREFOLD_SIDES_ALL 0    /* every side, front and back of each sheet in turn */
#define QUIREFOLD_SIDES_FRONTS 1 /* the fronts only, for printers without duplex */
#define QUIREFOLD_SIDES_BACKS 2  /* the backs only */

/* Progress of a call: `done` of `total` steps (sides written); called on the caller's thread. */
typedef void (*quirefold_impose_progress)(void* user, long done, long total);

typedef struct quirefold_impose_options {
    size_t size;       /* sizeof(quirefold_impose_options); set by _options_init */
    const char* sheet; /* NULL or "auto": the standard size nearest to the first page;
                          "a3", "a4", "a5", "b4", "b5", "letter", "legal", "tabloid", or
                          "WxH" with an optional unit pt, mm, cm or in ("300x200mm");
                          laid out as the layout needs: landscape for folio, octavo
                          and n-up grids that fit the first page so, portrait for
                          quarto and sextodecimo */
    int signature;     /* sheets per signature; 0 (default): one signature of all sheets */
    int binding;       /* QUIREFOLD_BINDING_* */
    int flip;          /* QUIREFOLD_FLIP_* */
    int cover;         /* nonzero: the last page stays the back cover; blanks go before it */
    const char* pages; /* NULL or "": every page; else ranges such as "1-5,8,11-z", "z-1",
                          "r3-r1" (z and r1 are the last page), in the order given */
    double margin;     /* points of blank space at the sheet's outer edges */
    double gutter;     /* points of blank space between the two pages at the fold */
    double creep;      /* points: the innermost sheet of a signature moves toward the fold by
                          this much, the others in proportion, the outermost not at all */
    int scale;         /* QUIREFOLD_SCALE_* */
    int fold_marks;    /* nonzero: short marks at the top and bottom of the fold line */
    int compress;      /* nonzero (default): page content goes in as stored, never decoded,
                          and streams stored without compression are compressed; 0: content
                          written decoded and uncompressed, as the classic interface does */
    int annotations;   /* QUIREFOLD_ANNOTATIONS_*; a record from before this field gets PRINT */
    /* Since 0.3. A record from before these fields gets their defaults. */
    int fold;               /* QUIREFOLD_FOLD_* */
    const char* signatures; /* NULL or "": `signature` alone; else sheets per signature as a
                               list such as "4,4,5" (later signatures take the last size) */
    int flyleaves;          /* blank leaves (2 blank pages each) before the first page and after
                               the last */
    double spine_margin, fore_edge_margin, head_margin, tail_margin; /* points, inside each
                               cell at the edges of the finished page, as the reader sees it */
    int marks;              /* QUIREFOLD_MARK_* bits; fold_marks nonzero adds the FOLD bit */
    int sewing_stations;    /* with QUIREFOLD_MARK_SEWING: stations per spine (default 3) */
    int sides;              /* QUIREFOLD_SIDES_* */
    int reverse;            /* nonzero: the output's sides in reverse order */
    int nup_columns, nup_rows; /* both nonzero: C x R pages a side in reading order, no folding */
    int cut_stack_columns, cut_stack_rows; /* both nonzero: C x R a side, the printed stack cut
                               into piles that are stacked in reading order (fold stays FOLIO) */
    int threads;            /* threads the call works on (reading, checking, compressing);
                               0 (default): one per core; the output is the same for every count */
    quirefold_impose_progress progress; /* NULL, or called as sides are written */
    void* progress_user;    /* passed to `progress` */
} quirefold_impose_options;

/* The input: a file (path set) or bytes in memory (path NULL, data and size; `name`, when
 * set, stands for it in messages instead of "(input in memory)"). */
typedef struct quirefold_impose_input {
    const char* path;
    const void* data;
    size_t size;
    const char* name;
} quirefold_impose_input;

/* One slot of a sheet side as it stands on the printed sheet. */
typedef struct quirefold_impose_slot {
    int page;                   /* 1-based input page, 0 for a blank slot */
    double scale;               /* of the page's own size */
    double x, y, width, height; /* where the visible page lands, points from the lower left */
    int turn;                   /* 0 or 180: clockwise degrees the page is turned on the sheet */
    int clipped;                /* nonzero when the page is cut at the edges of its slot */
} quirefold_impose_slot;

typedef struct quirefold_impose_side {
    quirefold_impose_slot left, right;
    int turned; /* nonzero: the side is laid out upside down (long-edge flip) */
} quirefold_impose_side;

typedef struct quirefold_impose_sheet {
    int signature;          /* 1-based */
    int sheet_in_signature; /* 1-based; 1 is the outermost */
    quirefold_impose_side front, back;
} quirefold_impose_sheet;

/* A fold of the folding instructions, in order; the last is the spine. */
typedef struct quirefold_impose_fold {
    int vertical;      /* 1: along a vertical line, the left (or right) half goes under;
                          0: along a horizontal line, the top half goes under */
    const char* under; /* "left", "right" or "top" */
    int lines;         /* the lines this fold makes on the flat sheet (1, 2, ...) */
    const double* at;  /* their x (vertical) or y (horizontal) on the sheet, points from the
                          lower left */
} quirefold_impose_fold;

/* status */
#define QUIREFOLD_IMPOSE_OK 0
#define QUIREFOLD_IMPOSE_BAD_OPTION 1 /* an option's value is wrong; `option` names it */
#define QUIREFOLD_IMPOSE_FAILED 2     /* the input could not be read or the output written */

typedef struct quirefold_impose_result {
    size_t size;         /* sizeof(quirefold_impose_result); set by _result_init */
    int status;          /* QUIREFOLD_IMPOSE_* */
    const char* message; /* "" on success, else UTF-8 text saying why; never NULL after a call */
    const char* option;  /* with BAD_OPTION the option at fault ("margin", "pages"...), else "" */
    const char* sheet_name;           /* "A4", "Letter", ... or "custom" */
    double sheet_width, sheet_height; /* points, as laid out (portrait for quarto, ...) */
    int input_pages;                  /* pages of the input document */
    int pages;                        /* pages placed (after selection) */
    int sheets, sides, blanks, signatures;
    int warning_count;
    const char* const* warnings;        /* warning_count texts */
    const quirefold_impose_sheet* plan; /* `sheets` records */
    const char* plan_json;              /* the plan as JSON text */
    const void* output;                 /* the booklet, when it was asked for in memory */
    size_t output_size;
    void* internal; /* storage behind the pointers above; do not touch */
    /* Since 0.3. */
    const char* layout; /* "folio", "quarto", "octavo", "sextodecimo", "nup" or "cut-stack" */
    int columns, rows;  /* cells of a side */
    /* sheets x 2 x columns x rows cells: sheet by sheet, the front then the back, row by row
     * from the top of the side as printed, left to right. For two cells a side, `plan` holds
     * them too, as left and right. */
    const quirefold_impose_slot* cells;
    const char* instructions; /* how to print and fold, in words (the tool's summary says it) */
    int output_sides;         /* pages of the booklet file (fewer with `sides`) */
    int fold_count;           /* 0 for layouts without folding */
    const quirefold_impose_fold* folds;
} quirefold_impose_result;

/* Fills *options with the defaults (automatic sheet, folio, one signature, left binding,
 * short-edge flip, no cover, every page, no margins, fit, no marks, compressed, annotations
 * printed, every side, threads for every core) and sets its size. The macro passes the size of
 * the program's own record, so a newer library never writes past it. */
QUIREFOLD_IMPOSE_API void quirefold_impose_options_init_size(quirefold_impose_options* options,
                                                             size_t size);
#define quirefold_impose_options_init(options)                                                   \
    quirefold_impose_options_init_size((options), sizeof *(options))

/* Empties *result and sets its size. Call once before the first use of a result record. */
QUIREFOLD_IMPOSE_API void quirefold_impose_result_init_size(quirefold_impose_result* result,
                                                            size_t size);
#define quirefold_impose_result_init(result)                                                     \
    quirefold_impose_result_init_size((result), sizeof *(result))

/* The functions of version 0.2 behind the macros above, kept for programs built against it:
 * they fill a record of that version's size. */
QUIREFOLD_IMPOSE_API void(quirefold_impose_options_init)(quirefold_impose_options* options);
QUIREFOLD_IMPOSE_API void(quirefold_impose_result_init)(quirefold_impose_result* result);

/* Releases what a call stored in *result (texts, plan, output bytes) and empties it; the size
 * stays, so the record can be used again. */
QUIREFOLD_IMPOSE_API void quirefold_impose_result_free(quirefold_impose_result* result);

/* Makes the booklet of `input` with `options` (NULL: the defaults). With out_path it is
 * written to that file, which is created only when the whole booklet has been built; with
 * out_path NULL it is kept in result->output. Returns result->status: 0 on success. The result
 * holds the plan too. Free the result with quirefold_impose_result_free(). */
QUIREFOLD_IMPOSE_API int quirefold_impose(const quirefold_impose_input* input, const char* out_path,
                                          const quirefold_impose_options* options,
                                          quirefold_impose_result* result);

/* The plan alone: everything quirefold_impose() reports, nothing written or built. */
QUIREFOLD_IMPOSE_API int quirefold_impose_plan(const quirefold_impose_input* input,
                                               const quirefold_impose_options* options,
                                               quirefold_impose_result* result);

/* Reads a length such as "12", "12pt", "5mm", "0.5cm" or "0.25in" into points. 1 on success,
 * 0 for text that is no length (negative lengths included). */
QUIREFOLD_IMPOSE_API int quirefold_impose_parse_length(const char* text, double* points);

/* QUIREFOLD_IMPOSE_VERSION of the library. */
QUIREFOLD_IMPOSE_API const char* quirefold_impose_version(void);

#ifdef __cplusplus
}
#endif

#endif
