// The imaging kit: reads a GIF's first image and comment, writes GIFs and
// 8-bit BMPs, reads BMPs, and holds the one image being converted.
//
// Every operation but freeimage returns 0 on success and a negative
// KitResult on failure.
// Readers treat their input as hostile: a malformed or truncated file is an
// ordinary failure, never a crash or an unbounded allocation. Writers remove
// the file they were writing when they fail, so no half-written file stays.
#ifndef BREVIA_KIT_H
#define BREVIA_KIT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum KitResult : int {
  kKitOk = 0,
  kKitBadFile = -1,      // cannot be opened, or is not a well-formed file of its kind
  kKitNoMemory = -2,     // no room for the image
  kKitUnsupported = -3,  // a well-formed variant the kit does not handle
  kKitWriteFailed = -4,  // the output could not be written completely; errno says why
  kKitTooLarge = -5,     // more pixels than the pixel limit allows
};

// The most pixels (width times length) an image may have. A small file can
// declare an image of billions of pixels, so gifinfo, bmpinfo and fmallocimage
// refuse anything larger before any room is taken for it. The default is the
// guard that common image libraries keep.
inline constexpr uint64_t kDefaultPixelLimit = uint64_t{1} << 28;
// Sets the limit for every later call; 0 is taken as the default.
void setpixellimit(uint64_t most);
uint64_t pixellimit();

// Facts of a GIF and its first image, filled by gifinfo. Width and length are
// unsigned: the GIF format allows up to 65535 of each.
struct GifHead {
  uint16_t width;
  uint16_t length;
  int16_t colorRes;      // 1 to 8, from the logical screen descriptor
  int16_t bitsPerPixel;  // of the colour table in use (local before global); 8 without one
  int16_t background;
  int16_t interlaced;  // 1 or 0
  int16_t codeSize;    // LZW minimum code size, 2 to 8
  int16_t version;     // the number after "GIF": 87, 89
  int16_t imageBits;   // depth of the image to allocate: always 8
  // What a viewer shows besides the pixels and colours: where the first image
  // lies on the logical screen, the screen's size, and whether the graphic
  // control extension before the image makes one colour transparent.
  uint16_t left;
  uint16_t top;
  uint16_t screenWidth;
  uint16_t screenLength;
  bool transparent;
};

// The 40-byte BMP information header, filled by bmpinfo.
struct BmpHead {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xResolution;
  int32_t yResolution;
  uint32_t colorsUsed;
  uint32_t colorsImportant;
};

struct PaletteEntry {
  uint8_t red, green, blue;
};

// The image descriptor. Rows lie top-down in ibuff, each buffwidth bytes long:
// the BMP row size for the depth (width * bpp bits raised to a multiple of 4
// bytes), with the padding bytes zero.
struct Image {
  uint8_t* ibuff = nullptr;
  uint32_t width = 0;
  uint32_t length = 0;
  int bpp = 0;  // 1, 8 or 24
  std::size_t buffwidth = 0;
  int colors = 0;  // palette entries in use
  PaletteEntry palette[256] = {};
};

// Sets up an image of the given size and depth (1, 8 or 24) with a grey ramp
// palette and zeroed rows. kKitNoMemory when the room cannot be had,
// kKitUnsupported for a zero size or another depth, kKitTooLarge above the
// pixel limit.
int fmallocimage(Image& image, uint32_t width, uint32_t length, int bpp);
// Releases the image's rows; safe on an image never allocated or freed twice.
void freeimage(Image& image);

// The GIF readers take a file name, or a file the caller has opened for
// reading and keeps open: each reads it from its start, so that all of them
// see the one file even when another takes its name meanwhile.

// Reads the signature, screen descriptor, colour tables and the first image
// descriptor. Fails for a file that is not a GIF, has no image, a zero-area
// first image, an LZW code size outside 2 to 8, or too few bytes left to hold
// the pixels it declares. An image above the pixel limit gives kKitTooLarge,
// with head filled, so that the caller can name its size.
int gifinfo(const char* name, GifHead& head);
int gifinfo(std::FILE* file, GifHead& head);
// Counts the images of a GIF, up to `most`: from the first image on, it steps
// over each image's data by its sub-block lengths, decoding nothing, and over
// every extension. An image counts from its separator on, whatever follows
// it. Stops quietly at a malformed record. kKitBadFile when the file has no
// first image.
int gifimagecount(const char* name, int most, int& count);
int gifimagecount(std::FILE* file, int most, int& count);
// Decodes the first image into an 8-bit image of exactly its size, rows in
// true order also for interlaced images, its colour table (local before
// global, a 256-entry grey ramp without one) as the palette.
int loadgif(const char* name, Image& image);
int loadgif(std::FILE* file, Image& image);
// Copies the comment into text (at most capacity - 1 characters, then a zero
// byte): the last comment before the first image, else the last one between
// the first image's data and the next image. text becomes "" without one.
// A file that cannot be opened or read, or whose records up to the first
// image are not whole, is kKitBadFile: never taken for a file without comment.
int getgifcomment(const char* name, char* text, std::size_t capacity);
int getgifcomment(std::FILE* file, char* text, std::size_t capacity);
// Chooses what savegif writes from now on: version 89 with the comment text
// (none when empty), or for any other number version 87 without a comment.
// Until the first call: version 87 without a comment.
int setgifcomment(int version, const char* text);
// Writes an 8-bit image as a GIF: one 256-entry global colour table, the image
// at 0,0, not interlaced, LZW minimum code size 8, data sub-blocks of at most
// 254 bytes, then the comment for version 89, then the trailer. The file
// takes the name only once it is complete and on the disk; until then a file
// of that name stays as it was, and on failure it is untouched.
int savegif(const char* name, const Image& image);

// Reads the file header and information header. Fails unless the file is an
// uncompressed BMP of 1, 4, 8 or 24 bits per pixel, 1 to 65535 pixels wide
// and high (bottom-up), whose palette and rows lie inside the file. A BMP
// above the pixel limit gives kKitTooLarge, with head filled.
int bmpinfo(const char* name, BmpHead& head);
// A bound on the 8-bit BMP files that savebmp writes: no image within the
// pixel limit makes a larger one (headers, a full palette, padded rows).
uint64_t bmpsizelimit();
// Reads the palette and rows into image, which must have the BMP's size and
// depth (4-bit BMPs are widened into an 8-bit image).
int loadbmp(const char* name, Image& image);
// Writes an 8-bit image as an uncompressed BMP; compression must be 0.
int savebmp(const char* name, const Image& image, int compression);

#endif
