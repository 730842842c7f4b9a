#pragma once

// The C interface between the Folwen plug-in module and the host that loads it (folwen-thumbnailer).
// A host calls QuickLookGeneratorPluginFactory with the generator type, asks the instance for the
// generator callbacks interface and calls the thumbnail or preview callback with a request handle whose
// table it supplies. Identifiers are UUID strings in upper case.
//
// The module exports exactly these C names: QuickLookGeneratorPluginFactory, GenerateThumbnailForURL,
// GeneratePreviewForURL, CancelThumbnailGeneration and CancelPreviewGeneration.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FOLWEN_GENERATOR_TYPE_ID "5E2D9680-5022-40FA-B806-43349622E5B9"
#define FOLWEN_GENERATOR_CALLBACKS_ID "865AF5E0-6D30-4345-951B-D37105754F2D"
#define FOLWEN_FACTORY_ID "D0248518-600D-47CC-9C46-EFE3A3ED6B2D"
#define FOLWEN_BUNDLE_ID "rupek.folwen"

typedef int32_t folwenStatus;
enum {
    folwenNoError = 0,
    folwenNoInterface = (int32_t)0x80000004,
};

// What a thumbnail request offers the plug-in. The context is plain memory: width × height pixels of
// premultiplied R G B A bytes, rows stride bytes apart, cleared; the plug-in draws in points multiplied by
// the context's scale (the host's fit). The handle starts with a pointer to its table.
typedef struct folwenThumbnailRequestTable {
    // A context for a canvas of width × height points (pixels when isBitmap); null when refused.
    uint8_t* (*createContext)(void* request, double width, double height, int isBitmap, int* pixelWidth,
        int* pixelHeight, ptrdiff_t* stride, double* scale);
    // Hands the context's drawing to the host as the thumbnail.
    void (*flush)(void* request);
    int (*isCancelled)(void* request);
} folwenThumbnailRequestTable;

typedef struct folwenThumbnailRequestHandle {
    const folwenThumbnailRequestTable* table;
} folwenThumbnailRequestHandle;

// What a preview request offers: pages (a media box in, a cleared page out, then its end), or the finished
// data (the HTML list; attachments as a JSON-free list of name, MIME type and bytes).
typedef struct folwenPreviewAttachment {
    const char* name;
    const char* mimeType;
    const uint8_t* bytes;
    size_t length;
} folwenPreviewAttachment;

typedef struct folwenPreviewRequestTable {
    uint8_t* (*beginPage)(void* request, int width, int height, ptrdiff_t* stride);
    void (*endPage)(void* request);
    void (*setData)(void* request, const uint8_t* bytes, size_t length, const char* contentType,
        const folwenPreviewAttachment* attachments, size_t attachmentCount);
    int (*isCancelled)(void* request);
} folwenPreviewRequestTable;

typedef struct folwenPreviewRequestHandle {
    const folwenPreviewRequestTable* table;
} folwenPreviewRequestHandle;

// The instance's function table: query, add reference, release, then the generator callbacks, which a query
// for FOLWEN_GENERATOR_CALLBACKS_ID fills in.
typedef struct folwenGeneratorInterface {
    folwenStatus (*queryInterface)(void* instance, const char* interfaceId, void** out);
    uint32_t (*addRef)(void* instance);
    uint32_t (*release)(void* instance);
    folwenStatus (*generateThumbnailForURL)(void* instance, folwenThumbnailRequestHandle* request, const char* url,
        const char* contentType, const void* options, double maxWidth, double maxHeight);
    void (*cancelThumbnailGeneration)(void* instance, folwenThumbnailRequestHandle* request);
    folwenStatus (*generatePreviewForURL)(void* instance, folwenPreviewRequestHandle* request, const char* url,
        const char* contentType, const void* options);
    void (*cancelPreviewGeneration)(void* instance, folwenPreviewRequestHandle* request);
} folwenGeneratorInterface;

// An instance starts with a pointer to its table.
typedef struct folwenInstance {
    folwenGeneratorInterface* table;
} folwenInstance;

typedef void* (*folwenFactoryFunction)(void* allocator, const char* typeId);

#ifdef __cplusplus
}
#endif
