#pragma once
// Counts the window host's presents where it hands a picture to SDL, for a program linked
// with -Wl,--wrap=SDL_UpdateWindowSurfaceRects. Include it in one source file of the program.

#include <SDL.h>

namespace test_support {
inline int WindowPresents = 0;
}

extern "C" int __real_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects,
                                                   int count);
extern "C" int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects,
                                                   int count) {
  ++test_support::WindowPresents;
  return __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
}
