// Branding a setup: the splash picture (bitmap 134), the icon (group 101) and
// the version texts, checked so that the launcher can show what it is given.
#ifndef ORVANE_OVPACK_BRAND_H
#define ORVANE_OVPACK_BRAND_H

#include <string>
#include <utility>
#include <vector>

#include "pe_write.h"

namespace brand {

struct Options {
    std::string splash;   // a .bmp file, or empty: the stub's own
    std::string icon;     // an .ico file, or empty: the stub's own
    std::vector<std::pair<std::string, std::string>> versionInfo;   // canonical key, value
    bool Any() const { return !splash.empty() || !icon.empty() || !versionInfo.empty(); }
};

// Largest side of a splash picture: the dialog shows it 1:1 on the screen.
constexpr int kMaxSplashSide = 4096;

// A BMP file as the launcher's bitmap resource (a 40-byte header, the colour
// table and bottom-up rows). Only 8-bit uncompressed pictures: false with the
// reason otherwise (another depth, compression, a broken or cut-short header).
bool SplashFromBmp(const std::vector<unsigned char>& file, std::vector<unsigned char>* resource, std::string* why);

// An .ico file as icon images and the group that lists them (ids 1..n).
struct IconSet {
    std::vector<unsigned char> group;
    std::vector<std::vector<unsigned char>> images;
};
bool IconFromIco(const std::vector<unsigned char>& file, IconSet* out, std::string* why);

// "KEY=VALUE" of --version-info: the key in its standard spelling (any case
// given), or false with the reason (no '=', a key that is not a standard one).
bool ParseVersionInfo(const std::string& arg, std::pair<std::string, std::string>* out, std::string* why);

// The standard StringFileInfo keys, for messages and the help text.
std::string StandardKeys();

// Reads the files named in `o` and puts them into `tree` (bitmap 134, icon
// group 101 and its images, the version texts). False with a message.
bool Apply(const Options& o, pe::Tree* tree, std::string* error);

}  // namespace brand

#endif
