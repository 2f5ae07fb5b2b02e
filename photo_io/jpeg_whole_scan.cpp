// The coefficients are read with one decompressor and coded again with a compressor given the
// file's own tables and restart interval; libjpeg reports errors by longjmp, so the function that
// calls setjmp reads none of its locals after a jump, and every allocation is held by objects
// made before it.
#include "jpeg_whole_scan.h"

#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tonefold {
namespace {

struct Jump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<Jump *>(info->err)->jump, 1); }
// The decoder already judged the file; nothing is printed.
void OnMessage(j_common_ptr, int) {}

struct Recoder {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    Jump errors{};  // of both sides
    unsigned char *coded = nullptr;
    unsigned long codedBytes = 0;

    Recoder() {
        in.err = jpeg_std_error(&errors.manager);
        out.err = &errors.manager;
        errors.manager.error_exit = OnError;
        errors.manager.emit_message = OnMessage;
    }
    ~Recoder() {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(coded);
    }
    Recoder(const Recoder &) = delete;
    Recoder &operator=(const Recoder &) = delete;
};

void CopyTable(j_common_ptr owner, const JHUFF_TBL *from, JHUFF_TBL **to) {
    if (from == nullptr) return;
    if (*to == nullptr) *to = jpeg_alloc_huff_table(owner);
    std::memcpy((*to)->bits, from->bits, sizeof from->bits);
    std::memcpy((*to)->huffval, from->huffval, sizeof from->huffval);
    (*to)->sent_table = FALSE;
}

// Reads the coefficients and codes them again into recoder->coded; false when either side
// stops, or the file is not one this tells anything of.
bool Recode(Recoder *recoder, const uint8_t *data, size_t size, bool *applies) {
    jpeg_decompress_struct *in = &recoder->in;
    jpeg_compress_struct *out = &recoder->out;
    if (setjmp(recoder->errors.jump)) return false;
    jpeg_create_decompress(in);
    jpeg_mem_src(in, data, static_cast<unsigned long>(size));
    jpeg_read_header(in, TRUE);
    *applies = !in->progressive_mode && !in->arith_code;
    if (!*applies) return true;
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(in);
    jpeg_create_compress(out);
    jpeg_mem_dest(out, &recoder->coded, &recoder->codedBytes);
    jpeg_copy_critical_parameters(in, out);
    out->optimize_coding = FALSE;
    out->restart_interval = in->restart_interval;
    out->write_JFIF_header = FALSE;
    out->write_Adobe_marker = FALSE;
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        CopyTable(reinterpret_cast<j_common_ptr>(out), in->dc_huff_tbl_ptrs[t],
                  &out->dc_huff_tbl_ptrs[t]);
        CopyTable(reinterpret_cast<j_common_ptr>(out), in->ac_huff_tbl_ptrs[t],
                  &out->ac_huff_tbl_ptrs[t]);
    }
    for (int c = 0; c < in->num_components; ++c) {
        out->comp_info[c].dc_tbl_no = in->comp_info[c].dc_tbl_no;
        out->comp_info[c].ac_tbl_no = in->comp_info[c].ac_tbl_no;
    }
    jpeg_write_coefficients(out, coefficients);
    jpeg_finish_compress(out);
    jpeg_finish_decompress(in);
    return true;
}

// Where the entropy-coded data of the one scan of a file written by libjpeg starts, or 0.
size_t ScanDataOf(const uint8_t *coded, size_t size) {
    size_t pos = 2;
    while (pos + 4 <= size && coded[pos] == 0xFF) {
        const size_t length = static_cast<size_t>(coded[pos + 2] << 8 | coded[pos + 3]);
        if (coded[pos + 1] == 0xDA) return pos + 2 + length;
        pos += 2 + length;
    }
    return 0;
}

}  // namespace

bool JpegScanCodesBack(const uint8_t *data, size_t size, size_t scanData, int scanCount) {
    if (scanCount != 1) return true;
    Recoder recoder;
    bool applies = false;
    if (!Recode(&recoder, data, size, &applies)) return false;
    if (!applies) return true;
    // The data and its end marker, as coded again.
    const size_t start = ScanDataOf(recoder.coded, recoder.codedBytes);
    if (start == 0 || recoder.codedBytes < start + 2) return false;
    const size_t length = recoder.codedBytes - 2 - start;
    return scanData <= size && length <= size - scanData &&
           std::memcmp(data + scanData, recoder.coded + start, length) == 0;
}

}  // namespace tonefold
