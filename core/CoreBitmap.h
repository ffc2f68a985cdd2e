/* Bitmap handles as the probe core library hands them over. On Windows they are GDI handles (HBITMAP of a
 * device-independent section); elsewhere a small layer of our own with the same roles: a handle, a
 * description of the device-independent bitmap, and its deletion. Client and simulator both use these
 * functions, so a handle made by one is described and deleted by the other with the same rules. */
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
typedef HBITMAP CoreBitmapHandle;
#else
typedef struct CoreBitmapObject* CoreBitmapHandle;
#endif

#ifdef __cplusplus
extern "C" {
/* C casts are this header's language; C++ readers get no cast warnings from it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
/* Plain C on purpose, shared with the probe library's side: the C++ linter's advice does not apply, nor
 * does the C++ compilers' warning about C casts (GCC keeps it out of extern "C" code, clang does not).
 * NOLINTBEGIN */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wold-style-cast"
#endif

/* Description of a device-independent bitmap; rows are stored bottom-up, as GDI stores them. */
typedef struct CoreDibDescription {
    int32_t width;
    int32_t height;
    int32_t bytesPerRow; /* includes the padding to a multiple of 4 bytes */
    int32_t bitsPerPixel;
    void* pixels; /* may be null: a bitmap without pixel memory */
} CoreDibDescription;

#if !defined(_WIN32)
struct CoreBitmapObject {
    uint32_t magic;
    CoreDibDescription dib;
};
enum { CoreBitmapMagic = 0x54424d50u };
#endif

/* Bytes per row of a DIB: width × bits, padded to 32 bits. */
static inline int32_t CoreDibStride(int32_t width, int32_t bitsPerPixel) {
    return (int32_t)((((int64_t)width * bitsPerPixel + 31) / 32) * 4);
}

/* A new zero-filled section; null when the size is not positive or memory is short. */
static inline CoreBitmapHandle CoreCreateDib(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width <= 0 || height <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 32)) return 0;
#if defined(_WIN32)
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = (WORD)bitsPerPixel;
    info.header.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i)
        info.colours[i].rgbRed = info.colours[i].rgbGreen = info.colours[i].rgbBlue = (BYTE)i;
    void* bits = 0;
    return CreateDIBSection(0, (BITMAPINFO*)&info, DIB_RGB_COLORS, &bits, 0, 0);
#else
    const int32_t stride = CoreDibStride(width, bitsPerPixel);
    struct CoreBitmapObject* object = (struct CoreBitmapObject*)calloc(1, sizeof *object);
    if (!object) return 0;
    object->dib.pixels = calloc((size_t)stride * (size_t)height, 1);
    if (!object->dib.pixels) {
        free(object);
        return 0;
    }
    object->magic = CoreBitmapMagic;
    object->dib.width = width;
    object->dib.height = height;
    object->dib.bytesPerRow = stride;
    object->dib.bitsPerPixel = bitsPerPixel;
    return object;
#endif
}

/* Fills *out and returns 1 when the handle is a bitmap, with null pixels when it has no pixel memory of its
 * own to read (a device-dependent bitmap on Windows); 0 otherwise. */
static inline int CoreDescribeBitmap(CoreBitmapHandle handle, CoreDibDescription* out) {
    if (!handle || !out) return 0;
#if defined(_WIN32)
    DIBSECTION section;
    const int size = GetObject(handle, sizeof section, &section);
    if (size != sizeof section && size != sizeof section.dsBm) return 0;
    out->width = section.dsBm.bmWidth;
    out->height = section.dsBm.bmHeight;
    out->bytesPerRow = section.dsBm.bmWidthBytes;
    out->bitsPerPixel = section.dsBm.bmBitsPixel;
    out->pixels = size == sizeof section ? section.dsBm.bmBits : 0;
    return 1;
#else
    if (handle->magic != CoreBitmapMagic) return 0;
    *out = handle->dib;
    return 1;
#endif
}

static inline void CoreDeleteBitmap(CoreBitmapHandle handle) {
    if (!handle) return;
#if defined(_WIN32)
    DeleteObject(handle);
#else
    handle->magic = 0;
    free(handle->dib.pixels);
    free(handle);
#endif
}

#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif
/* NOLINTEND */
#ifdef __cplusplus
#pragma GCC diagnostic pop
}
#endif
