// SPDX-License-Identifier: MIT
#pragma once
// QR code pictures (by libqrencode) for addresses an app scans, as SVG to put in a page.
#include <string>

namespace secweb {

// An SVG picture of Text as a QR code (error correction M, a quiet zone of four modules),
// one module ModulePx pixels wide. Raises cmp::Exception when the text does not fit a code.
std::string QrSvg(const std::string& Text, int ModulePx = 4);
// The same picture as a data: address for an image's src (the page's policy allows them).
std::string QrDataUrl(const std::string& Text, int ModulePx = 4);
// The pixels a module may have so that the code with its quiet zone fits MaxPx (at least 1);
// whole pixels keep the modules sharp.
int QrModulePx(const std::string& Text, int MaxPx);
// The side in pixels of the picture QrSvg draws.
int QrSidePx(const std::string& Text, int ModulePx);

}  // namespace secweb
