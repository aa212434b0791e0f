// SPDX-License-Identifier: MIT
// The QR picture draws exactly the modules the encoder made, inside its quiet zone.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <regex>
#include <set>

#include "webui/QrPicture.h"

namespace {

TEST(QrPictureTest, DrawsTheEncodersModules) {
  const std::string text = "otpauth://totp/Korvel%20Demo:user?secret=MZXW6YTBOI&issuer=Korvel";
  QRcode* qr = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  ASSERT_NE(qr, nullptr);
  const int n = qr->width;
  std::set<std::pair<int, int>> expected, drawn;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (qr->data[y * n + x] & 1) expected.insert({x + 4, y + 4});
  QRcode_free(qr);

  const std::string svg = secweb::QrSvg(text, 3);
  EXPECT_NE(svg.find("width='" + std::to_string((n + 8) * 3) + "'"), std::string::npos);
  EXPECT_EQ(secweb::QrSidePx(text, 3), (n + 8) * 3);
  // Each segment is one run of dark modules: "M x y h len v1 h-len z".
  const std::regex run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), len = std::stoi((*it)[3]);
    EXPECT_EQ(len, std::stoi((*it)[4]));
    for (int i = 0; i < len; ++i) EXPECT_TRUE(drawn.insert({x + i, y}).second) << "drawn twice";
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(secweb::QrModulePx(text, 164), 164 / (n + 8));
  EXPECT_EQ(secweb::QrDataUrl(text).rfind("data:image/svg+xml,%3Csvg", 0), 0u);
  EXPECT_THROW(secweb::QrSvg(std::string(8000, 'x')), std::exception);
}

}  // namespace
