// prefix_screens <png|gif|jpeg> <file> <bytes>...: what a web browser shows of a PNG, GIF or
// JPEG file while it arrives, for bench/experiment. For each byte count given (ascending) it
// writes to standard output the picture drawn from the first that many bytes of the file, in the
// same layout as arrival_screens: 320 x 200 pixels of red, green and blue bytes, row by row, the
// image at the top left and black where nothing has been drawn (a larger image is cut).
//
//   png   libpng's progressive reader (png_process_data) fed the bytes as they come. A row of
//         plain rows is drawn once its filtered bytes have been inflated. With Adam7 each pixel
//         of a pass fills the block down and to the right of it that the later passes will
//         fill in (8 x 8 in the first pass, 4 x 8, 4 x 4, ..., 1 x 1 in the last), as browsers
//         draw an interlaced PNG.
//   gif   giflib on the prefix: the rows whose codes have all arrived (giflib reads the LZW
//         data in sub-blocks of at most 255 bytes, so a row shows once its sub-block is in).
//         Rows of an interlaced GIF's early passes are repeated down over the rows the later
//         passes will fill (8, 4, 2 rows, then 1), as browsers draw them.
//   jpeg  libjpeg in buffered-image mode on the prefix, suspended at its end: every scan that
//         has arrived, the last one as far as it has arrived, shown at once.
#include <gif_lib.h>
#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/prefix_args.h"

namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr std::size_t MAX_FILE = 4 << 20;
// A JPEG row of the largest width a prefix may announce; wider images are refused.
constexpr int MAX_WIDTH = 8192;

std::uint8_t file_bytes[MAX_FILE];
std::size_t file_size = 0;
std::size_t cuts[bench::MAX_CUTS];
int cut_count = 0;

std::uint8_t screen[SCREEN_HEIGHT][SCREEN_WIDTH][3];
bool write_failed = false;

void clear_screen() {
    std::memset(screen, 0, sizeof screen);
}

void write_screen() {
    if (std::fwrite(screen, sizeof screen, 1, stdout) != 1) {
        write_failed = true;
    }
}

// Fills the part of the block at (x, y), w x h pixels, that lies on the screen.
void fill_block(int x, int y, int w, int h, const std::uint8_t* rgb) {
    for (int yy = y; yy < y + h && yy < SCREEN_HEIGHT; ++yy) {
        for (int xx = x; xx < x + w && xx < SCREEN_WIDTH; ++xx) {
            std::memcpy(screen[yy][xx], rgb, 3);
        }
    }
}

// --- PNG ------------------------------------------------------------------------------------

struct PngState {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
};

PngState png_state;
// The next count to show and the bytes fed so far (kept outside the function that jumps back).
int png_next = 0;
std::size_t png_fed = 0;

// Adam7: where each pass starts and how far apart its pixels are.
constexpr int ADAM7_X0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int ADAM7_DX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int ADAM7_Y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int ADAM7_DY[7] = {8, 8, 8, 4, 4, 2, 2};

void png_info(png_structp png, png_infop info) {
    png_state.width = png_get_image_width(png, info);
    png_state.height = png_get_image_height(png, info);
    png_state.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    // Every kind of PNG as 8-bit RGB; the passes come as they are stored (no interlace
    // handling), so that this program decides where each pixel goes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
}

void png_row(png_structp, png_bytep row, png_uint_32 row_number, int pass) {
    if (row == nullptr) {
        return;
    }
    if (!png_state.interlaced) {
        for (png_uint_32 x = 0; x < png_state.width; ++x) {
            fill_block(static_cast<int>(x), static_cast<int>(row_number), 1, 1, row + 3 * x);
        }
        return;
    }
    const int x0 = ADAM7_X0[pass];
    const int dx = ADAM7_DX[pass];
    const int y0 = ADAM7_Y0[pass];
    const int dy = ADAM7_DY[pass];
    const int block_w = x0 != 0 ? x0 : dx;
    const int block_h = y0 != 0 ? y0 : dy;
    const int y = y0 + static_cast<int>(row_number) * dy;
    const int columns = (static_cast<int>(png_state.width) - x0 + dx - 1) / dx;
    for (int i = 0; i < columns; ++i) {
        fill_block(x0 + i * dx, y, block_w, block_h, row + 3 * i);
    }
}

void png_quiet(png_structp, png_const_charp) {}

void png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

bool png_screens() {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        return false;
    }
    clear_screen();
    png_next = 0;
    png_fed = 0;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_progressive_read_fn(png, nullptr, png_info, png_row, nullptr);
        for (; png_next < cut_count; ++png_next) {
            const std::size_t end = cuts[png_next] < file_size ? cuts[png_next] : file_size;
            if (end > png_fed) {
                const std::size_t from = png_fed;
                png_fed = end;
                png_process_data(png, info, file_bytes + from, end - from);
            }
            write_screen();
        }
    }
    // After an error the screen stays as drawn before it; the count being fed and the rest
    // show that.
    for (; png_next < cut_count; ++png_next) {
        write_screen();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- GIF ------------------------------------------------------------------------------------

struct GifSource {
    std::size_t size;
    std::size_t position;
};

int gif_read(GifFileType* gif, GifByteType* buffer, int length) {
    GifSource* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t left = source->size - source->position;
    const std::size_t n =
        static_cast<std::size_t>(length) < left ? static_cast<std::size_t>(length) : left;
    std::memcpy(buffer, file_bytes + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

constexpr int GIF_PASS_START[4] = {0, 4, 2, 1};
constexpr int GIF_PASS_STEP[4] = {8, 8, 4, 2};
constexpr int GIF_PASS_REPEAT[4] = {8, 4, 2, 1};

// Draws the first image of the GIF as far as the first `size` bytes give it.
void gif_screen(std::size_t size) {
    clear_screen();
    GifSource source{size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, gif_read, &error);
    if (gif == nullptr) {
        return;
    }
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    bool done = false;
    while (!done && DGifGetRecordType(gif, &record) == GIF_OK) {
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) != GIF_OK) {
                break;
            }
            while (extension != nullptr) {
                if (DGifGetExtensionNext(gif, &extension) != GIF_OK) {
                    extension = nullptr;
                    done = true;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            break;
        }
        done = true;
        if (DGifGetImageDesc(gif) != GIF_OK) {
            break;
        }
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr || desc.Width <= 0 || desc.Width > MAX_WIDTH) {
            break;
        }
        GifPixelType line[MAX_WIDTH];
        std::uint8_t rgb[MAX_WIDTH][3];
        int pass = 0;
        int row = 0;
        for (int n = 0; n < desc.Height; ++n) {
            int y = n;
            int repeat = 1;
            if (desc.Interlace) {
                while (pass < 4 &&
                       GIF_PASS_START[pass] + row * GIF_PASS_STEP[pass] >= desc.Height) {
                    ++pass;
                    row = 0;
                }
                if (pass == 4) {
                    break;
                }
                y = GIF_PASS_START[pass] + row * GIF_PASS_STEP[pass];
                repeat = GIF_PASS_REPEAT[pass];
                ++row;
            }
            if (DGifGetLine(gif, line, desc.Width) != GIF_OK) {
                break;
            }
            for (int x = 0; x < desc.Width; ++x) {
                const GifColorType c = map->Colors[line[x] < map->ColorCount ? line[x] : 0];
                rgb[x][0] = c.Red;
                rgb[x][1] = c.Green;
                rgb[x][2] = c.Blue;
            }
            const int last = desc.Top + desc.Height;
            for (int yy = desc.Top + y; yy < desc.Top + y + repeat && yy < last; ++yy) {
                for (int x = 0; x < desc.Width; ++x) {
                    fill_block(desc.Left + x, yy, 1, 1, rgb[x]);
                }
            }
        }
    }
    DGifCloseFile(gif, &error);
}

bool gif_screens() {
    for (int i = 0; i < cut_count; ++i) {
        gif_screen(cuts[i] < file_size ? cuts[i] : file_size);
        write_screen();
    }
    return true;
}

// --- JPEG -----------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

void jpeg_source_init(j_decompress_ptr) {}

// The prefix has ended: the decoder suspends, as it waits for bytes from a connection.
boolean jpeg_source_fill(j_decompress_ptr) {
    return FALSE;
}

void jpeg_source_skip(j_decompress_ptr info, long count) {
    // A skip past the prefix's end leaves the rest to skip when more comes; no more comes.
    const std::size_t n = static_cast<std::size_t>(count) < info->src->bytes_in_buffer
                              ? static_cast<std::size_t>(count)
                              : info->src->bytes_in_buffer;
    info->src->next_input_byte += n;
    info->src->bytes_in_buffer -= n;
}

void jpeg_source_term(j_decompress_ptr) {}

jpeg_decompress_struct jpeg_info;
JpegError jpeg_error;
jpeg_source_mgr jpeg_source;
JSAMPLE jpeg_row[MAX_WIDTH * 3];

void jpeg_screen(std::size_t size) {
    clear_screen();
    jpeg_info.err = jpeg_std_error(&jpeg_error.manager);
    jpeg_error.manager.error_exit = jpeg_fail;
    jpeg_error.manager.emit_message = jpeg_quiet;
    if (setjmp(jpeg_error.jump) != 0) {
        jpeg_destroy_decompress(&jpeg_info);
        return;
    }
    jpeg_create_decompress(&jpeg_info);
    jpeg_source.init_source = jpeg_source_init;
    jpeg_source.fill_input_buffer = jpeg_source_fill;
    jpeg_source.skip_input_data = jpeg_source_skip;
    jpeg_source.resync_to_restart = jpeg_resync_to_restart;
    jpeg_source.term_source = jpeg_source_term;
    jpeg_source.next_input_byte = file_bytes;
    jpeg_source.bytes_in_buffer = size;
    jpeg_info.src = &jpeg_source;
    if (jpeg_read_header(&jpeg_info, TRUE) != JPEG_HEADER_OK || jpeg_info.image_width > MAX_WIDTH) {
        jpeg_destroy_decompress(&jpeg_info);
        return;
    }
    jpeg_info.buffered_image = TRUE;
    jpeg_info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg_info);
    int status = JPEG_SUSPENDED;
    do {
        status = jpeg_consume_input(&jpeg_info);
    } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
    if (jpeg_info.input_scan_number == 0) {
        jpeg_destroy_decompress(&jpeg_info);
        return;
    }
    // Everything that has arrived: the coefficients of the scans in, the last one as far as it
    // came. Output as of the scan before an unfinished one needs no more input (as of the
    // unfinished first scan, the rows it reached).
    const bool all_in = status == JPEG_REACHED_EOI;
    jpeg_start_output(&jpeg_info,
                      all_in ? jpeg_info.input_scan_number : jpeg_info.input_scan_number - 1);
    while (jpeg_info.output_scanline < jpeg_info.output_height) {
        const int y = static_cast<int>(jpeg_info.output_scanline);
        JSAMPROW rows[1] = {jpeg_row};
        if (jpeg_read_scanlines(&jpeg_info, rows, 1) != 1) {
            break;
        }
        for (int x = 0; x < static_cast<int>(jpeg_info.output_width); ++x) {
            fill_block(x, y, 1, 1, jpeg_row + 3 * x);
        }
    }
    jpeg_destroy_decompress(&jpeg_info);
}

bool jpeg_screens() {
    for (int i = 0; i < cut_count; ++i) {
        jpeg_screen(cuts[i] < file_size ? cuts[i] : file_size);
        write_screen();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("Usage: prefix_screens png|gif|jpeg <file> <bytes>...\n", stderr);
        return 1;
    }
    const std::string format = argv[1];
    if (format != "png" && format != "gif" && format != "jpeg") {
        std::fprintf(stderr, "prefix_screens: unknown format %s\n", argv[1]);
        return 1;
    }
    cut_count = argc - 3;
    if (!bench::parse_counts("prefix_screens", argv + 3, cut_count, cuts) ||
        !bench::read_whole_file("prefix_screens", argv[2], file_bytes, MAX_FILE, file_size)) {
        return 1;
    }
    const bool ok = format == "png"   ? png_screens()
                    : format == "gif" ? gif_screens()
                                      : jpeg_screens();
    if (!ok) {
        std::fputs("prefix_screens: libpng could not start\n", stderr);
        return 1;
    }
    if (std::fflush(stdout) != 0 || write_failed) {
        std::fputs("prefix_screens: cannot write the screens\n", stderr);
        return 1;
    }
    return 0;
}
