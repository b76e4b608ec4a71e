#include "core/plugins/manifest/icon.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace plivor::plugins {

namespace {

long round_half_away(double v) { return std::lround(v); }

}  // namespace

RgbaImage normalize_icon(const RgbaImage& src) {
  const double factor = std::min(static_cast<double>(icon_size) / src.width, static_cast<double>(icon_size) / src.height);
  const auto tw = static_cast<std::uint32_t>(std::max(1L, round_half_away(src.width * factor)));
  const auto th = static_cast<std::uint32_t>(std::max(1L, round_half_away(src.height * factor)));

  // Area averaging, one axis at a time, on premultiplied colour so transparent pixels add no
  // colour to their neighbours.
  auto weights = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::vector<std::pair<std::uint32_t, double>>> w(to);
    const double scale = static_cast<double>(from) / to;
    for (std::uint32_t t = 0; t < to; ++t) {
      double a = t * scale, b = (t + 1) * scale;
      for (auto s = static_cast<std::uint32_t>(a); s < from && s < b; ++s) {
        double cover = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (cover > 0) w[t].push_back({s, cover / scale});
      }
    }
    return w;
  };
  const auto wx = weights(src.width, tw);
  const auto wy = weights(src.height, th);
  // One source row at a time, so the work beside the decoded image stays at the size of the
  // canvas: a 2048 x 2048 source in doubles would take 128 MiB, four times the decoder budget.
  // Each target row still sums its source rows in ascending order.
  std::vector<std::vector<std::pair<std::uint32_t, double>>> targets_of(src.height);
  for (std::uint32_t t = 0; t < th; ++t)
    for (auto [s, wgt] : wy[t]) targets_of[s].push_back({t, wgt});
  std::vector<double> row(static_cast<std::size_t>(tw) * 4);
  std::vector<double> sums(static_cast<std::size_t>(tw) * th * 4, 0.0);
  for (std::uint32_t y = 0; y < src.height; ++y) {
    if (targets_of[y].empty()) continue;
    std::fill(row.begin(), row.end(), 0.0);
    const std::uint8_t* line = src.pixels.data() + static_cast<std::size_t>(y) * src.width * 4;
    for (std::uint32_t x = 0; x < tw; ++x) {
      for (auto [s, wgt] : wx[x]) {
        const std::uint8_t* p = line + static_cast<std::size_t>(s) * 4;
        const double a = p[3] / 255.0;
        const double pre[4] = {p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
        for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(x) * 4 + c] += pre[c] * wgt;
      }
    }
    for (auto [t, wgt] : targets_of[y]) {
      double* sum = sums.data() + static_cast<std::size_t>(t) * tw * 4;
      for (std::size_t i = 0; i < row.size(); ++i) sum[i] += row[i] * wgt;
    }
  }

  RgbaImage out{icon_size, icon_size, std::vector<std::uint8_t>(static_cast<std::size_t>(icon_size) * icon_size * 4, 0)};
  const std::uint32_t ox = (icon_size - tw) / 2, oy = (icon_size - th) / 2;
  for (std::uint32_t y = 0; y < th; ++y) {
    for (std::uint32_t x = 0; x < tw; ++x) {
      const double* acc = sums.data() + (static_cast<std::size_t>(y) * tw + x) * 4;
      std::uint8_t* px = out.pixels.data() + (static_cast<std::size_t>(y + oy) * icon_size + (x + ox)) * 4;
      double alpha = std::clamp(acc[3], 0.0, 255.0);
      auto a8 = static_cast<std::uint8_t>(std::lround(alpha));
      px[3] = a8;
      if (a8 == 0) continue;  // stays transparent black
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / (alpha / 255.0)), 0L, 255L));
    }
  }
  return out;
}

}  // namespace plivor::plugins
