// A GIF file's records as they stand, found by their own lengths, for a copy
// of the whole file: where each image's LZW data lies. Everything else of the
// file (the header, the screen, the colour tables, every extension, the image
// descriptors, the trailer and whatever follows) lies between those stretches
// and is kept as it is.
//
// giflib cannot say where its records lie in the file, nor keep a byte it
// does not understand, so this walk is our own. It reads memory only and
// trusts no length in the file.
#ifndef BREVIA_KIT_GIF_RECORDS_H
#define BREVIA_KIT_GIF_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One image: its LZW data runs from the minimum code size byte to one past
// the zero-length block that ends it.
struct GifImageRecord {
  std::size_t dataAt;
  std::size_t dataEnd;
  uint16_t width;
  uint16_t height;
  bool interlaced;
};

// Walks the records after the signature, the screen descriptor and the
// global colour table: extensions and images, up to the trailer. It stops
// quietly at the trailer, at a byte that begins no record, and at a record
// the file does not hold whole; the rest of the file is then bytes after the
// last image found. False when the file does not begin with "GIF" and a
// whole screen descriptor.
bool gifrecords(const uint8_t* file, std::size_t size, std::vector<GifImageRecord>& images);

#endif
