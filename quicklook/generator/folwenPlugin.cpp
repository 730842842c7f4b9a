// The Folwen plug-in's entry points: the factory, the instance's interface table and the four generator
// callbacks. The module exports only these C names; everything else stays inside.
#include "folwenPlugin.h"

#include "coverThumbnail.h"
#include "guiCoverThumbnail.h"

#include "platform/SystemLog.h"

#include <QUrl>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <dlfcn.h>

#define FOLWEN_EXPORT __attribute__((visibility("default")))

extern "C" {
FOLWEN_EXPORT void* QuickLookGeneratorPluginFactory(void* allocator, const char* typeId);
FOLWEN_EXPORT folwenStatus GenerateThumbnailForURL(void* instance, folwenThumbnailRequestHandle* request,
    const char* url, const char* contentType, const void* options, double maxWidth, double maxHeight);
FOLWEN_EXPORT folwenStatus GeneratePreviewForURL(
    void* instance, folwenPreviewRequestHandle* request, const char* url, const char* contentType, const void* options);
FOLWEN_EXPORT void CancelThumbnailGeneration(void* instance, folwenThumbnailRequestHandle* request);
FOLWEN_EXPORT void CancelPreviewGeneration(void* instance, folwenPreviewRequestHandle* request);
}

namespace {

// One plug-in instance: its own copy of the table (a query fills the callbacks in) and a reference count.
struct instance {
    folwenInstance base;
    folwenGeneratorInterface table;
    std::atomic<uint32_t> references { 1 };
};

std::atomic<int>& liveInstances()
{
    static std::atomic<int> count { 0 };
    return count;
}

uint32_t addRef(void* object)
{
    return ++static_cast<instance*>(object)->references;
}

uint32_t release(void* object)
{
    auto* self = static_cast<instance*>(object);
    const uint32_t left = --self->references;
    if (left == 0) {
        delete self;
        --liveInstances();
    }
    return left;
}

folwenStatus queryInterface(void* object, const char* interfaceId, void** out)
{
    if (!out)
        return folwenNoInterface;
    *out = nullptr;
    if (!interfaceId || std::strcmp(interfaceId, FOLWEN_GENERATOR_CALLBACKS_ID) != 0)
        return folwenNoInterface;
    auto* self = static_cast<instance*>(object);
    self->table.generateThumbnailForURL = &GenerateThumbnailForURL;
    self->table.cancelThumbnailGeneration = &CancelThumbnailGeneration;
    self->table.generatePreviewForURL = &GeneratePreviewForURL;
    self->table.cancelPreviewGeneration = &CancelPreviewGeneration;
    addRef(object);
    *out = object;
    return folwenNoError;
}

// The drawing module beside this one, loaded the first time a cover or a preview needs it (it brings Qt Gui);
// null when it is not installed.
void* guiModule()
{
    static void* const module = []() -> void* {
        Dl_info self;
        if (!dladdr(reinterpret_cast<void*>(&guiModule), &self) || !self.dli_fname)
            return nullptr;
        std::string folder = self.dli_fname;
        folder = folder.substr(0, folder.rfind('/') + 1);
        // Bound lazily, as the host loads this module.
        void* opened = dlopen((folder + "libFolwenGui.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!opened)
            platform::systemLog(
                QStringLiteral("Folwen"), QStringLiteral("guiModule"), QString::fromLocal8Bit(dlerror()));
        return opened;
    }();
    return module;
}

folwenGuiDrawFunction guiDrawing()
{
    static const auto function
        = reinterpret_cast<folwenGuiDrawFunction>(guiModule() ? dlsym(guiModule(), "folwenGuiDrawCover") : nullptr);
    return function;
}

folwenGuiPreviewFunction guiPreviewing()
{
    static const auto function = reinterpret_cast<folwenGuiPreviewFunction>(
        guiModule() ? dlsym(guiModule(), "folwenGuiMakePreview") : nullptr);
    return function;
}

// The local path of a file URL (a plain path is taken as it is).
QString pathOfUrl(const char* url)
{
    if (!url)
        return QString();
    const QString text = QString::fromUtf8(url);
    if (!text.contains(QLatin1String("://")))
        return text;
    const QUrl parsed(text);
    return parsed.isLocalFile() ? parsed.toLocalFile() : QString();
}

bool isCancelled(folwenThumbnailRequestHandle* request)
{
    return request->table->isCancelled && request->table->isCancelled(request) != 0;
}

// The one line on standard error that tells the thumbnailer's user why a file got no thumbnail. Control
// characters of the name are written as escapes, so a name cannot break the line.
void reportFailure(const QString& path, const QString& why)
{
    QString name;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            name += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            name += c;
    }
    std::fprintf(stderr, "folwen-thumbnailer: no thumbnail of %s: %s\n", name.toLocal8Bit().constData(),
        (why.isEmpty() ? QStringLiteral("no cover was found") : why).toLocal8Bit().constData());
}

} // namespace

void* QuickLookGeneratorPluginFactory(void* allocator, const char* typeId)
{
    (void)allocator;
    if (!typeId || std::strcmp(typeId, FOLWEN_GENERATOR_TYPE_ID) != 0)
        return nullptr;
    auto* self = new (std::nothrow) instance;
    if (!self)
        return nullptr;
    self->table.queryInterface = &queryInterface;
    self->table.addRef = &addRef;
    self->table.release = &release;
    self->base.table = &self->table;
    ++liveInstances();
    return self;
}

folwenStatus GenerateThumbnailForURL(void* instance, folwenThumbnailRequestHandle* request, const char* url,
    const char* contentType, const void* options, double maxWidth, double maxHeight)
{
    // The content type, the options and the maximum size are not read: the host fits the result.
    (void)instance;
    (void)contentType;
    (void)options;
    (void)maxWidth;
    (void)maxHeight;
    if (!request || !request->table)
        return folwenNoError;
    try {
        const QString path = pathOfUrl(url);
        if (path.isEmpty())
            return folwenNoError;
        const QByteArray encodedPath = path.toUtf8();
        const auto other = [request, &encodedPath](const QByteArray& cover, int kind, bool withBanner, bool webpFile) {
            const folwenGuiDrawFunction draw = guiDrawing();
            return draw
                && draw(request, encodedPath.constData(), reinterpret_cast<const uint8_t*>(cover.constData()),
                       size_t(cover.size()), kind, withBanner ? 1 : 0, webpFile ? 1 : 0)
                != 0;
        };
        QString why;
        const coverThumbnail::outcome result = coverThumbnail::generate(request, path, other, &why);
        if (result == coverThumbnail::outcome::unsupported) {
            why = QStringLiteral("the cover's kind has no decoder in this module");
            platform::systemLog(QStringLiteral("Folwen"), QStringLiteral("GenerateThumbnailForURL"), why);
        }
        // A cancelled request is the host's time limit, which the host reports itself.
        if (result != coverThumbnail::outcome::drawn && !isCancelled(request))
            reportFailure(path, why);
    } catch (const std::exception& e) {
        platform::systemLog(
            QStringLiteral("Folwen"), QStringLiteral("GenerateThumbnailForURL"), QString::fromLocal8Bit(e.what()));
        reportFailure(pathOfUrl(url), QStringLiteral("unknown failure"));
    } catch (...) {
        platform::systemLog(
            QStringLiteral("Folwen"), QStringLiteral("GenerateThumbnailForURL"), QStringLiteral("unknown failure"));
        reportFailure(pathOfUrl(url), QStringLiteral("unknown failure"));
    }
    return folwenNoError;
}

folwenStatus GeneratePreviewForURL(
    void* instance, folwenPreviewRequestHandle* request, const char* url, const char* contentType, const void* options)
{
    // Pages and the list draw with QImage and theme icons: the preview is made by the module loaded on demand.
    (void)instance;
    (void)contentType;
    (void)options;
    if (!request || !request->table)
        return folwenNoError;
    try {
        const QString path = pathOfUrl(url);
        if (path.isEmpty())
            return folwenNoError;
        if (const folwenGuiPreviewFunction preview = guiPreviewing())
            preview(request, path.toUtf8().constData());
    } catch (...) {
        platform::systemLog(
            QStringLiteral("Folwen"), QStringLiteral("GeneratePreviewForURL"), QStringLiteral("unknown failure"));
    }
    return folwenNoError;
}

void CancelThumbnailGeneration(void* instance, folwenThumbnailRequestHandle* request)
{
    // A request is cancelled through its own cancelled test, which the handler and the reader ask.
    (void)instance;
    (void)request;
}

void CancelPreviewGeneration(void* instance, folwenPreviewRequestHandle* request)
{
    (void)instance;
    (void)request;
}
