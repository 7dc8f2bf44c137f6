// JPEG fixtures for tests, encoded with libjpeg.
#pragma once

#include <jpeglib.h>

#include <cstdlib>
#include <vector>

// Encodes samples of `components` bytes per pixel (at full quality unless told otherwise),
// without chroma subsampling.
inline std::vector<unsigned char> EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                                             const std::vector<unsigned char>& samples, bool progressive = false,
                                             int quality = 100) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager goes in before jpeg_create_compress because creating the compressor can
  // already report an error. The standard manager's fatal handler exits the process, so no failure
  // comes back to the caller.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // A null pointer and zero size make jpeg_mem_dest allocate the buffer itself. The final pointer
  // and size are set by jpeg_finish_compress.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults depend on the colour space set above, and they would overwrite the quality,
  // sampling and progressive settings if called after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int i = 0; i < cinfo.num_components; i++)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the output buffer, so it is copied and then freed
  // here.
  std::vector<unsigned char> file(out, out + outSize);
  free(out);
  return file;
}

// A baseline JPEG of one colour.
inline std::vector<unsigned char> SolidJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> rgb;
  for (int i = 0; i < width * height; i++) rgb.insert(rgb.end(), {r, g, b});
  return EncodeJpeg(width, height, 3, JCS_RGB, rgb);
}
