/*
 * Decodes a JPEG into RGBA through libjpeg, whose errors leave by longjmp. decode_jpeg owns the
 * image and the error record and turns the return code into a result, while decode_jpeg_into does
 * the library calls and destroys the decompressor on each way out.
 */
#include "core/plugins/manifest/icon_decoders.hpp"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace plivor::plugins::detail {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The cast from the manager to JpegError works because `mgr` is its first member. libjpeg requires
// that error_exit does not return, hence the jump once the message is stored.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Kept free of C++ objects with destructors between setjmp and longjmp; failures come back as
// 1 (decoder message in err.message) or 2 (over the side limit).
int decode_jpeg_into(const unsigned char* data, unsigned long size, RgbaImage& out, JpegError& err,
                     std::uint32_t& width, std::uint32_t& height) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(icon_decoder_memory);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  width = cinfo.image_width;
  height = cinfo.image_height;
  // Only the header has been read at this point, so an oversized image is refused before its pixel
  // buffer is allocated.
  if (!within_limits(width, height)) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  // This output space gives four bytes per pixel with opaque alpha, which matches the RgbaImage
  // layout.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 4;
    // Each call advances output_scanline, which moves the row pointer and ends the loop.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_jpeg(std::string_view bytes) {
  RgbaImage out;
  JpegError err;
  std::uint32_t w = 0, h = 0;
  int rc = decode_jpeg_into(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                            out, err, w, h);
  if (rc == 1) return std::unexpected(std::string("jpeg: ") + err.message);
  if (rc == 2) return std::unexpected(too_big(w, h));
  return out;
}

}  // namespace plivor::plugins::detail
