#include "raw_stream.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <type_traits>

#include "jpeg_checks.h"

static_assert(std::is_same_v<boolean, int>, "the stored buffer fill is declared with int");

// The decoder's callbacks, which find the stream through the decoder's client data (LibRaw
// leaves it unused).
struct TileReading {
    static RawFileStream *Stream(j_common_ptr decoder) {
        return static_cast<RawFileStream *>(decoder->client_data);
    }

    // Frees the decoder, then throws as LibRaw's own error handler does. LibRaw frees the
    // decoder again where it catches the exception, which does nothing: libjpeg marks a freed
    // decoder.
    [[noreturn]] static void Stop(j_common_ptr decoder) {
        jpeg_destroy(decoder);
        throw LIBRAW_EXCEPTION_DECODE_JPEG;
    }

    // A warning about metadata leaves the tile whole; the end of the file inside a tile's data
    // means the file was cut short; any other warning means the tile's data is damaged.
    static void OnMessage(j_common_ptr decoder, int level) {
        if (level >= 0) return;  // trace messages
        const int code = decoder->err->msg_code;
        if (tonefold::IsJpegMetadataWarning(code) || code == JWRN_EXTRANEOUS_DATA) return;
        if (code == JWRN_JPEG_EOF) Stream(decoder)->tileCut_ = true;
        Stop(decoder);
    }

    // LibRaw's fill reads a whole buffer's worth: what it asks for past the end of the file is
    // look-ahead, not missing data.
    static boolean Fill(j_decompress_ptr decoder) {
        RawFileStream *stream = Stream(reinterpret_cast<j_common_ptr>(decoder));
        struct Flag {
            bool *flag;
            ~Flag() { *flag = false; }
        } inFill{&stream->inTileFill_};
        stream->inTileFill_ = true;
        return stream->libRawFill_(decoder);
    }
};

int RawFileStream::read(void *data, size_t size, size_t count) {
    const int got = LibRaw_file_datastream::read(data, size, count);
    const size_t whole = static_cast<size_t>(got < 0 ? 0 : got);
    if (armed_ && !inTileFill_ && size > 0 && whole < count)
        missing_ += static_cast<INT64>((count - whole) * size);
    return got;
}

int RawFileStream::get_char() {
    const int c = LibRaw_file_datastream::get_char();
    if (armed_ && c < 0) ++missing_;
    return c;
}

int RawFileStream::jpeg_src(void *decoder) {
    const int result = LibRaw_file_datastream::jpeg_src(decoder);
    if (result != 0) return result;
    auto *info = static_cast<j_decompress_ptr>(decoder);
    info->client_data = this;
    info->err->error_exit = TileReading::Stop;
    info->err->emit_message = TileReading::OnMessage;
    libRawFill_ = info->src->fill_input_buffer;
    info->src->fill_input_buffer = TileReading::Fill;
    return result;
}
