// SDL is loaded when a window is wanted, not when the program starts: a program that shows
// nothing, or shows the terminal, then starts without the display libraries and their cost.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform {

// Every SDL function the window presenter calls.
#define PLATFORM_SDL_FUNCTIONS(X) \
    X(SDL_CreateRenderer)         \
    X(SDL_CreateTexture)          \
    X(SDL_CreateWindow)           \
    X(SDL_DestroyRenderer)        \
    X(SDL_DestroyTexture)         \
    X(SDL_DestroyWindow)          \
    X(SDL_EventState)             \
    X(SDL_GetCurrentVideoDriver)  \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetRendererInfo)        \
    X(SDL_GetRendererOutputSize)  \
    X(SDL_GetWindowWMInfo)        \
    X(SDL_Init)                   \
    X(SDL_PollEvent)              \
    X(SDL_PumpEvents)             \
    X(SDL_PushEvent)              \
    X(SDL_Quit)                   \
    X(SDL_RegisterEvents)         \
    X(SDL_RenderClear)            \
    X(SDL_RenderCopy)             \
    X(SDL_RenderPresent)          \
    X(SDL_RenderTargetSupported)  \
    X(SDL_SetHint)                \
    X(SDL_SetRenderDrawColor)     \
    X(SDL_SetRenderTarget)        \
    X(SDL_SetTextureScaleMode)    \
    X(SDL_SetWindowMinimumSize)   \
    X(SDL_ShowWindow)             \
    X(SDL_StopTextInput)          \
    X(SDL_UpdateTexture)          \
    X(SDL_WaitEvent)              \
    X(SDL_WaitEventTimeout)

struct SdlLibrary {
#define PLATFORM_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    PLATFORM_SDL_FUNCTIONS(PLATFORM_SDL_MEMBER)
#undef PLATFORM_SDL_MEMBER
};

// The library with all its functions, loaded on the first call; nullptr when SDL is not
// installed or lacks one of them.
const SdlLibrary* load_sdl();

}  // namespace platform
