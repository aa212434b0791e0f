// SPDX-License-Identifier: MIT
#include "webui/QrPicture.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

#include "platform/components/Exceptions.h"

namespace secweb {

namespace {
// Encodes a text with libqrencode and draws the code as SVG, plain or percent-encoded in a data:
// address. The public functions keep nothing between calls and encode the text anew, so a size
// agrees with the picture only for the same text and module size.
struct TQrFree {
  void operator()(QRcode* q) const { QRcode_free(q); }
};
constexpr int kQuietModules = 4;

std::unique_ptr<QRcode, TQrFree> Encode(const std::string& Text) {
  // Version 0 lets the library pick the smallest code that fits.
  std::unique_ptr<QRcode, TQrFree> qr(QRcode_encodeString8bit(Text.c_str(), 0, QR_ECLEVEL_M));
  if (!qr) throw cmp::Exception("The text is too long for a QR code");
  return qr;
}

}  // namespace

int QrModulePx(const std::string& Text, int MaxPx) {
  const int modules = Encode(Text)->width + 2 * kQuietModules;
  // The division rounds down: 33 modules in 200 pixels get 6 each, a side of 198. Below one pixel
  // a module the result stays 1, and the picture is then wider than MaxPx.
  return std::max(1, MaxPx / modules);
}

int QrSidePx(const std::string& Text, int ModulePx) {
  return (Encode(Text)->width + 2 * kQuietModules) * ModulePx;
}

std::string QrSvg(const std::string& Text, int ModulePx) {
  std::unique_ptr<QRcode, TQrFree> qr = Encode(Text);
  const int n = qr->width;
  const int side = (n + 2 * kQuietModules) * ModulePx;
  const std::string s = std::to_string(side);
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s +
                    "' viewBox='0 0 " + std::to_string(n + 2 * kQuietModules) + " " +
                    std::to_string(n + 2 * kQuietModules) +
                    "' shape-rendering='crispEdges'><rect width='100%' height='100%' "
                    "fill='#fff'/><path fill='#000' d='";
  // One run of dark modules a segment: small, and no gaps between modules when scaled.
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n;) {
      // The lowest bit of a module's byte is its colour, 1 for dark.
      if (!(qr->data[y * n + x] & 1)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < n && (qr->data[y * n + x + run] & 1)) ++run;
      // Three dark modules from the top left corner give M4 4h3v1h-3z, in modules of the viewBox.
      svg += "M" + std::to_string(x + kQuietModules) + " " + std::to_string(y + kQuietModules) +
             "h" + std::to_string(run) + "v1h-" + std::to_string(run) + "z";
      x += run;
    }
  }
  return svg + "'/></svg>";
}

std::string QrDataUrl(const std::string& Text, int ModulePx) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "data:image/svg+xml,";
  for (unsigned char c : QrSvg(Text, ModulePx)) {
    // The rest is escaped, as # to %23, which would otherwise start a fragment and cut the picture
    // off.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '/' || c == '=' || c == '\'' || c == '.' || c == ':' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace secweb
