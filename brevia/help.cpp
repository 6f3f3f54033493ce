/*
 * Shows a menu of help pages on the screen and returns to it after each page, until the user
 * quits. HelpMenu clears the screen, draws the menu and reads one key, which picks the function
 * that prints a page and then waits for a key. The current colour is state shared by all of them:
 * pages expect cyan on entry and leave it cyan for the menu.
 */
#include "help.h"

#include <initializer_list>

#include "platform/keys.h"
#include "screen.h"

namespace {

void Lines(std::initializer_list<const char*> lines) {
  for (const char* line : lines) Print(line);
}

// The key is dropped, so ESC pressed on a page only leads back to the menu and does not quit.
void WaitForKey() { platform::read_key(); }

// Ends a page. Cyan is set again only after the key, ready for whatever is printed next.
void Footer() {
  SetColour(kBlinkingWhite);
  Print("\n\n\n\r                            Hit any key to continue.\n\r");
  WaitForKey();
  SetColour(kCyan);
}

void ScreenWhatIs() {
  Lines({
      "Brevia is a program which compresses GIF files using lossless data\n\r",
      "methods.  GIF files will typically reduce to anywhere from 88 to 94\n\r",
      "percent, depending on the size and content.\n\n\r",
      "This is not meant to be an archiving tool, but simply a compression tool.\n\r",
      "If you want to do archiving there are wonderful tools out there to\n\r",
      "do it for you.\n\n\r",
  });
  Footer();
}

void ScreenSyntax() {
  Lines({
      "The syntax of brevia is simple:  Just type 'BREVIA' followed by the\n\r",
      "file(s) you want to compress or decompress.  GIF files must have the\n\r",
      "extension of '.GIF' and files which have been compressed with Brevia must\n\r",
      "have the extension '.BRV'.  You can mix and match GIF's and BRV's.\n\r",
      "Wildcards are OK.\n\r",
  });
  Footer();
}

void ScreenWhy() {
  Lines({
      "When restoring a BRV file, the GIF file may not match the original\n\r",
      "GIF file byte for byte, but the image inside of the GIF will match\n\r",
      "the original image byte for byte.  This is due to one of several\n\r",
      "things.  Brevia stores only the image data and any comments, so when\n\r",
      "it is restored that is all that will be stored in the new GIF.\n\r",
      "99 percent of all the GIF's will be like this, anyway, so there\n\r",
      "is no real data loss.  Remember, though, that the image itself\n\r",
      "is restored intact with no loss of data.\n\r",
  });
  // White is for this one word; without the return to cyan the rest of the note would be white
  // too.
  SetColour(kWhite);
  Print("\n\rNOTE:");
  SetColour(kCyan);
  Lines({
      " Brevia can only handle 8 bit and below images.  Also, it can't deal\n\r",
      "with multi-image GIF files.\n\r",
  });
  Footer();
}

// The 40 files fill 20 rows of two, sorted by size down the left column and then down the right:
// 223,536 ends the left one and 226,347 starts the right.
void ScreenExpectedResults() {
  Lines({
      "The following table represents Brevia results on 40 different files.\n\n\r",
      "FILE SIZE | % REDUCED || FILE SIZE | % REDUCED ||\n\r",
      "==========|===========||===========|===========||\n\r",
      "    75,154|     0.00 %||    226,347|     8.79 %||\n\r",
      "   103,115|     0.00 %||    229,099|     8.84 %||\n\r",
      "   105,354|     0.00 %||    231,253|     7.52 %||\n\r",
      "   106,513|     0.00 %||    232,247|     7.18 %||\n\r",
      "   116,621|     0.00 %||    233,542|     8.62 %||\n\r",
      "   121,622|     3.81 %||    243,843|     7.95 %||\n\r",
      "   126,228|     0.00 %||    246,721|     8.18 %||\n\r",
      "   128,557|     6.95 %||    249,132|     7.88 %||\n\r",
      "   137,293|     4.50 %||    301,757|     3.71 %||\n\r",
      "   166,147|     0.80 %||    308,168|    10.71 %||    ",
  });
  // The row above ends in spaces instead of a line break, so the prompt lands to the right of the
  // table's tenth row. Nothing waits here; the other ten rows follow at once.
  SetColour(kBlinkingWhite);
  Print("Hit any key to continue.\n\r");
  SetColour(kCyan);
  Lines({
      "   174,498|     3.00 %||    320,349|     5.45 %||\n\r",
      "   189,136|     6.75 %||    321,515|    12.00 %||\n\r",
      "   192,050|     5.81 %||    343,168|     7.69 %||\n\r",
      "   197,376|     2.68 %||    366,989|     5.82 %||\n\r",
      "   200,717|     5.34 %||    498,779|    10.32 %||\n\r",
      "   203,078|     9.00 %||    523,136|     9.75 %||\n\r",
      "   208,130|     2.55 %||    523,199|     8.69 %||\n\r",
      "   216,129|     7.05 %||    564,244|    10.09 %||\n\r",
      "   221,678|     4.51 %||    628,208|    11.88 %||\n\r",
      "   223,536|     6.53 %||    753,351|    12.63 %||\n\r",
  });
  // Waits without Footer, as the prompt is already shown. The page takes 24 lines, and Footer's
  // four line breaks would push it further up.
  WaitForKey();
}

}  // namespace

int HelpMenu(bool after_warning) {
  // The loop starts by clearing the screen, so this pause lets a warning be read first.
  if (after_warning && Screen().on_terminal()) Footer();
  SetColour(kCyan);
  for (;;) {
    Screen().clear_screen();
    Lines({
        "Welcome to Brevia!\n\n\r",
        "\n\n\rPlease choose the appropriate menu choice or hit <ESC> to quit.\n\n\n\r",
        "1. What is Brevia?\n\n\r",
        "2. Syntax of Brevia.\n\n\r",
        "3. Why is the original GIF file length different than the restored GIF\n\r",
        "   file length?\n\n\r",
        "4. Expected results.\n\r",
    });
    const int key = platform::read_key();
    Screen().clear_screen();
    switch (key) {
      case platform::KEY_ESC:
      // End of input must quit like ESC: under default the loop would draw the menu again with no
      // key left to end it.
      case platform::KEY_EOF:
        SetColour(kWhite);
        return 0;
      case '1':
        ScreenWhatIs();
        break;
      case '2':
        ScreenSyntax();
        break;
      case '3':
        ScreenWhy();
        break;
      case '4':
        ScreenExpectedResults();
        break;
      default:
        break;
    }
  }
}
