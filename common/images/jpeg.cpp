#include "common/images/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "common/console.h"
#include "common/vfs.h"

namespace {
// libjpeg ends the process on an error by default; this one jumps back to the decode call.
struct JumpingErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char* message;  // JMSG_LENGTH_MAX bytes
};

void ErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE && cinfo->is_decompressor) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    snprintf(manager->message, JMSG_LENGTH_MAX, "Image of %u x %u needs too much decoder memory",
             decompress->image_width, decompress->image_height);
  } else {
    (*cinfo->err->format_message)(cinfo, manager->message);
  }
  longjmp(manager->jump, 1);
}

// Warnings go to the verbose console rather than stderr. Data that ends before the image does
// is an error: libjpeg would hand out grey rows for it, so a few bytes claiming a huge size
// would cost gigabytes.
void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  PrintMessage(MSG_VERBOSE, "JPEG: %s\n", text);
}
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  const int code = cinfo->err->msg_code;
  if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) (*cinfo->err->error_exit)(cinfo);
  if (cinfo->err->num_warnings++ == 0) (*cinfo->err->output_message)(cinfo);
}

// libjpeg's own working memory (whole-image coefficient buffers of progressive files) is
// bounded, so a header claiming a huge image fails with the library's memory error instead of
// exhausting the machine. Images past the largest size are refused from the header before that;
// this bound stays as the library's own.
constexpr long kMaxDecoderMemory = 1L << 30;

// A source over the whole file in memory. Running out of data is an error: the default
// memory source would invent an end marker and hand out grey rows for the missing data.
void InitSource(j_decompress_ptr) {}
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EOF);
  return FALSE;
}
void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  if (static_cast<unsigned long>(count) > source->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}
void TermSource(j_decompress_ptr) {}

void ToRgba(const JSAMPLE* in, int components, bool invertedCmyk, JDIMENSION width, unsigned char* out) {
  for (JDIMENSION x = 0; x < width; x++, out += 4, in += components) {
    if (components == 4) {
      // Adobe files store CMYK inverted, which makes each channel a plain product with K.
      unsigned c = in[0], m = in[1], y = in[2], k = in[3];
      if (!invertedCmyk) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[0] = static_cast<unsigned char>((c * k + 127) / 255);
      out[1] = static_cast<unsigned char>((m * k + 127) / 255);
      out[2] = static_cast<unsigned char>((y * k + 127) / 255);
    } else {
      out[0] = in[0];
      out[1] = in[components > 1 ? 1 : 0];
      out[2] = in[components > 2 ? 2 : 0];
    }
    out[3] = 255;
  }
}

// Images larger than any engine loads are refused from the header, before any decoding.
bool AcceptableSize(JDIMENSION width, JDIMENSION height, char* message) {
  std::string refused = CheckImageSize("the image", width, height);
  if (refused.empty()) return true;
  snprintf(message, JMSG_LENGTH_MAX, "%s", refused.c_str());
  return false;
}

// Makes room for one more row; false, with the message, when memory runs out.
bool GrowPixels(RgbaImage& image, size_t bytes, char* message) {
  try {
    image.pixels.resize(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    snprintf(message, JMSG_LENGTH_MAX, "%s", OutOfMemoryText("the image", image.width, image.height).c_str());
    return false;
  }
}

// Points the decoder at the file's bytes in memory.
void ReadFromMemory(jpeg_decompress_struct& cinfo, jpeg_source_mgr& source, const unsigned char* data, size_t length) {
  source.init_source = InitSource;
  source.fill_input_buffer = FillInputBuffer;
  source.skip_input_data = SkipInputData;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = TermSource;
  source.next_input_byte = data;
  source.bytes_in_buffer = length;
  cinfo.src = &source;
}

// Holds the jump target, so nothing in this frame may need a destructor.
int Decode(const unsigned char* data, size_t length, RgbaImage& image, char* message) {
  jpeg_decompress_struct cinfo;
  JumpingErrorManager errors;
  jpeg_source_mgr source;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = OutputMessage;
  errors.base.emit_message = EmitMessage;
  errors.message = message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  ReadFromMemory(cinfo, source, data, length);

  jpeg_read_header(&cinfo, TRUE);
  if (!AcceptableSize(cinfo.image_width, cinfo.image_height, message)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  else
    cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);

  const int components = cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) ERREXIT(&cinfo, JERR_BAD_J_COLORSPACE);
  const bool invertedCmyk = cinfo.saw_Adobe_marker;
  const JDIMENSION width = cinfo.output_width;
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              width * static_cast<JDIMENSION>(components), 1);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(cinfo.output_height);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Rows are added as they decode, so a file claiming a huge size fails before it costs memory.
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, row, 1);
    size_t offset = image.pixels.size();
    if (!GrowPixels(image, offset + rowBytes, message)) {
      jpeg_destroy_decompress(&cinfo);
      return -1;
    }
    ToRgba(row[0], components, invertedCmyk, width, image.pixels.data() + offset);
  }
  // Every row is in; what follows the image data does not matter.
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

void Silent(j_common_ptr, int) {}

// Holds the jump target, so nothing in this frame may need a destructor.
bool ReadHeader(const unsigned char* data, size_t length, int* width, int* height, char* message) {
  jpeg_decompress_struct cinfo;
  JumpingErrorManager errors;
  jpeg_source_mgr source;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.emit_message = Silent;
  errors.message = message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  ReadFromMemory(cinfo, source, data, length);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_calc_output_dimensions(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool ReadJPEGSize(const unsigned char* data, size_t length, int* width, int* height) {
  char text[JMSG_LENGTH_MAX] = "";
  return ReadHeader(data, length, width, height, text);
}

int LoadJPEGBuffer(const unsigned char* data, size_t length, RgbaImage& image, std::string* message) {
  image = RgbaImage();
  char text[JMSG_LENGTH_MAX] = "";
  if (Decode(data, length, image, text) == 0) return 0;
  image = RgbaImage();
  if (message) *message = text;
  return -1;
}

void LoadJPEGFile(const std::string& path, RgbaImage& image) {
  FileBuffer buffer;
  long length = LoadGameFile(path, buffer, 0);
  if (length < 0) FatalError("Couldn't read %s", path.c_str());
  std::string message;
  int result = LoadJPEGBuffer(buffer.data(), static_cast<size_t>(length), image, &message);
  if (result != 0) FatalError("LoadJPEG: %s: %s", path.c_str(), message.c_str());
}
