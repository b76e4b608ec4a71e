#include "app/platform/linux/x11_struts.hpp"

#include "app/platform/linux/x11_util.hpp"

// X headers last: their macros would break the headers above.
#include <X11/Xatom.h>

namespace plivor::app::platform::x11 {

std::vector<StrutPartial> struts_except(Context& ctx, NativeWindow proxy) {
  std::vector<StrutPartial> out;
  auto clients = cardinals(ctx.dpy, ctx.root, ctx.atoms.clients, XA_WINDOW);
  if (!clients) return out;
  for (unsigned long c : *clients) {
    if (c == proxy) continue;
    if (auto partial = cardinals(ctx.dpy, c, ctx.atoms.strut_partial, XA_CARDINAL); partial && partial->size() >= 12) {
      StrutPartial s{};
      for (std::size_t i = 0; i < 12; ++i) s[i] = static_cast<std::uint32_t>((*partial)[i]);
      out.push_back(s);
    } else if (auto plain = cardinals(ctx.dpy, c, ctx.atoms.strut, XA_CARDINAL); plain && plain->size() >= 4) {
      StrutPartial s{};
      for (std::size_t i = 0; i < 4; ++i) s[i] = static_cast<std::uint32_t>((*plain)[i]);
      s[9] = s[11] = 0xFFFFFFFFu;  // a plain strut spans the whole edge
      out.push_back(s);
    }
  }
  (void)take_error(ctx.dpy);
  return out;
}

std::int32_t screen_height(Context& ctx) { return DisplayHeight(ctx.dpy, DefaultScreen(ctx.dpy)); }

}  // namespace plivor::app::platform::x11
