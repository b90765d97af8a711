// The window picture grab: what a widget shows on screen, written as PNG
// (the page pictures in the docs). Reads the pixels from the X server, so it
// lives apart from the interpreter's own code.

// tk.h first: on Windows it brings the definitions Tk's own Xlib headers
// stand on.
#include <tk.h>
// clang-format off
#include <X11/Xutil.h>
// clang-format on

#include <vector>

#include "tk/ui_impl.h"

namespace nivar::tk {

namespace {

// The 8-bit value of one colour channel of an X pixel, given its mask.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool Ui::SaveWindowPng(const std::string& widget, const std::string& file, std::string* err) {
  impl_->ExpectUiThread();
  if (!impl_->main_window) {
    if (err) *err = "the window is closed";
    return false;
  }
  Tk_Window w = Tk_NameToWindow(impl_->interp, widget.c_str(), impl_->main_window);
  if (!w || !Tk_IsMapped(w)) {
    if (err) *err = widget + " is not on screen";
    return false;
  }
  const int width = Tk_Width(w), height = Tk_Height(w);
  XImage* image = XGetImage(Tk_Display(w), Tk_WindowId(w), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) {
    if (err) *err = "cannot read the window's pixels";
    return false;
  }
  // Tk's Xlib on Windows leaves the masks unset: its pixels are COLORREFs
  // there (0x00BBGGRR).
  unsigned long red_mask = image->red_mask, green_mask = image->green_mask,
                blue_mask = image->blue_mask;
  if (red_mask == 0 && green_mask == 0 && blue_mask == 0) {
    red_mask = 0x0000ffUL;
    green_mask = 0x00ff00UL;
    blue_mask = 0xff0000UL;
  }
  std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = Channel(p, red_mask);
      out[1] = Channel(p, green_mask);
      out[2] = Channel(p, blue_mask);
      out[3] = 255;
    }
  }
  XDestroyImage(image);

  const std::string name = NewName("snapshot");
  if (!TryCall({"image", "create", "photo", name, "-width", std::to_string(width), "-height",
                std::to_string(height)},
               nullptr, err))
    return false;
  Tk_PhotoHandle photo = Tk_FindPhoto(impl_->interp, name.c_str());
  Tk_PhotoImageBlock block{rgba.data(), width, height, width * 4, 4, {0, 1, 2, 3}};
  bool ok = photo && Tk_PhotoPutBlock(impl_->interp, photo, &block, 0, 0, width, height,
                                      TK_PHOTO_COMPOSITE_SET) == TCL_OK;
  ok = ok && TryCall({name, "write", file, "-format", "png"}, nullptr, err);
  TryCall({"image", "delete", name}, nullptr, nullptr);
  return ok;
}

}  // namespace nivar::tk
