// The image conversions between a GIF's first image and the 8-bit BMP
// working file "$$.$$$". This is the only part of brevia that uses the kit.
#ifndef BREVIA_CONVERT_H
#define BREVIA_CONVERT_H

// Packing: the GIF's first image becomes the BMP "$$.$$$"; sets iVersion and,
// for version 89, szComments.
// 0 done; -1 not a readable GIF, or reading it or writing the BMP failed;
// -2 no room for the image; -3 more than 8 bits per pixel.
int ConvertGifToUno(const char* gifName);

// Restoring: the BMP "$$.$$$" becomes the GIF gifName, version 89 with
// szComments as its comment when iVersion is 89, else version 87.
// 0 done; -1 the BMP is not readable or writing the GIF failed; -2 no room.
int ConvertUnoToGif(const char* gifName);

#endif
