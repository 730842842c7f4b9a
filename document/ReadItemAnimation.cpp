// Page animation: an animated GIF, PNG or WebP page keeps its current frame, the loops left and
// the current frame's delay, swaps in one decoded frame at a time and runs its own step timer.
// Frames are produced on the main thread; the page lock is taken only to let the old frame go and
// to put the new one in.
#include "document/ReadItem.h"

#include "document/imaging/drawController.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/webpImage.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <cmath>

namespace {

// Delay after a produced frame before the page says it is no longer updating.
constexpr qint64 progressUpdateClearMs = 5;

// Runs fn on the main thread: at once when already there, else queued.
void onMainThread(std::function<void()> fn)
{
    if (platform::isMainThread())
        fn();
    else
        platform::mainQueue()->async(std::move(fn));
}

bool isUsingCustomFrameDuration()
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("isUseCustomGifFrameDuration"));
}

// The user's frame duration. The setting can be edited by hand, and a step of 0 s would re-arm at
// once and keep the main thread busy: a value that is not a number falls back to the default,
// one below the smallest step the panel offers is raised to it.
double customFrameDuration()
{
    const double value = platform::UserDefaults::standard().doubleForKey(QStringLiteral("customGifFrameDuration"));
    if (!std::isfinite(value))
        return 0.1;
    return std::max(value, ReadItem::minimumCustomFrameDuration);
}

bool isAnimatedImageType(int type)
{
    return type == readItemGifImage || type == readItemPngImage || type == readItemWebpImage;
}

} // namespace

// ---- accessors ----

void ReadItem::setCurrentFrame(qint64 frame)
{
    m_currentFrame.store(frame);
}

void ReadItem::setTotalFrame(qint64 count)
{
    m_totalFrame.store(count);
}

void ReadItem::setAnimationClock(const std::shared_ptr<platform::Clock>& clock)
{
    platform::synchronized(this, [&] { m_animationClock = clock; });
}

std::shared_ptr<platform::Clock> ReadItem::animationClock() const
{
    std::shared_ptr<platform::Clock> clock = platform::synchronized(this, [&] { return m_animationClock; });
    return clock ? clock : platform::Clock::system();
}

// ---- what the page can do ----

bool ReadItem::isAnimationFile() const
{
    return isAnimatedImageType(m_imageType.load()) && m_totalFrame.load() > 1;
}

bool ReadItem::canAnimateFrame() const
{
    const int type = m_imageType.load();
    return platform::synchronized(this, [&] {
        if (type == readItemGifImage || type == readItemPngImage)
            return m_animationSource != nullptr;
        if (type == readItemWebpImage)
            return m_webpImageData != nullptr;
        return false;
    });
}

bool ReadItem::checkIsAnimationImageSource(const imageSource* source)
{
    setTotalFrame(source ? source->count() : 0);
    return source && m_totalFrame.load() != 0;
}

bool ReadItem::checkIsAnimationWebp()
{
    const std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
    setTotalFrame(decoder ? decoder->frameCount() : 0);
    return decoder && m_totalFrame.load() > 0;
}

// ---- frame delays ----

void ReadItem::updateFrameDurationWithImageSource(imageSource* source)
{
    if (isUsingCustomFrameDuration()) {
        m_frameDuration.store(float(customFrameDuration()));
        return;
    }
    std::optional<double> delay;
    if (source) {
        const imageProperties properties = source->propertiesAt(int(m_currentFrame.load()));
        const int type = m_imageType.load();
        if (type == readItemPngImage)
            delay = properties.apngDelayTime;
        else if (type == readItemGifImage)
            delay = properties.gifDelayTime;
    }
    if (!delay) {
        m_frameDuration.store(float(customFrameDuration()));
        return;
    }
    m_frameDuration.store(float(std::max(*delay, minimumFileFrameDuration)));
}

void ReadItem::updateFrameDurationWithWebpImage()
{
    if (isUsingCustomFrameDuration()) {
        m_frameDuration.store(float(customFrameDuration()));
        return;
    }
    const std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
    if (!decoder) {
        m_frameDuration.store(float(customFrameDuration()));
        return;
    }
    // Real files carry 0-ms frames; a positive duration is used as given.
    const double duration = decoder->durationAtIndex(int(m_currentFrame.load()));
    m_frameDuration.store(float(duration > 0 ? duration : minimumFileFrameDuration));
}

void ReadItem::updateFrameDuration(std::optional<double> currentFrameDuration)
{
    if (isUsingCustomFrameDuration())
        m_frameDuration.store(float(customFrameDuration()));
    else if (!currentFrameDuration || !std::isfinite(*currentFrameDuration))
        m_frameDuration.store(float(customFrameDuration()));
    else
        m_frameDuration.store(float(std::max(*currentFrameDuration, minimumFileFrameDuration)));
}

// ---- starting, pausing and the step timer ----

float ReadItem::startAnimationFrame()
{
    m_frameDuration.store(-1);
    const int type = m_imageType.load();
    if (type == readItemGifImage || type == readItemPngImage) {
        const std::shared_ptr<imageSource> source = animationSource();
        if (!source || source->count() == 0)
            return -1;
        const imageProperties container = source->containerProperties();
        const std::optional<int> loops = type == readItemPngImage ? container.apngLoopCount : container.gifLoopCount;
        m_loopCount.store(std::max(0, loops.value_or(0)));
        m_playsOnce.store(m_loopCount.load() == 1);
        updateFrameDurationWithImageSource(source.get());
        return m_frameDuration.load();
    }
    if (type == readItemWebpImage) {
        const std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
        if (!decoder)
            return -1;
        m_loopCount.store(std::max(0, decoder->loopCount()));
        m_playsOnce.store(m_loopCount.load() == 1);
        updateFrameDurationWithWebpImage();
        return m_frameDuration.load();
    }
    return -1;
}

void ReadItem::startAnimation()
{
    setIsPaused(true);
    if (m_totalFrame.load() >= 2 && startAnimationFrame() >= 0)
        setIsPaused(false);
}

void ReadItem::setIsPaused(bool paused)
{
    if (m_isPaused.exchange(paused) == paused)
        return;
    const std::weak_ptr<ReadItem> weak = weak_from_this();
    onMainThread([weak] {
        const std::shared_ptr<ReadItem> self = weak.lock();
        if (!self)
            return;
        self->cancelAnimationStep();
        if (self->m_isPaused.load())
            return;
        if (self->isAnimationFile())
            self->scheduleAnimationStep();
        else
            self->setIsPaused(true);
    });
}

void ReadItem::cancelAnimationStep()
{
    const platform::Clock::TimerId step
        = platform::synchronized(this, [&] { return std::exchange(m_animationStep, 0); });
    if (step)
        animationClock()->stopTimer(step);
}

void ReadItem::scheduleAnimationStep()
{
    // Every delay source keeps its steps at or above this; a frame that failed to decode leaves
    // its delay at 0, and that must not turn into a step that re-arms at once.
    const double seconds = std::max(double(m_frameDuration.load()), minimumCustomFrameDuration);
    const std::weak_ptr<ReadItem> weak = weak_from_this();
    const std::shared_ptr<platform::Clock> clock = animationClock();
    cancelAnimationStep();
    const platform::Clock::TimerId step = clock->startTimer(qint64(std::llround(seconds * 1000)), [weak] {
        // The page may be released meanwhile, on any thread; the step then does nothing.
        if (const std::shared_ptr<ReadItem> self = weak.lock()) {
            platform::synchronized(self.get(), [&] { self->m_animationStep = 0; });
            self->doAnimationGif();
        }
    });
    platform::synchronized(this, [&] { m_animationStep = step; });
}

bool ReadItem::hasFinishedPlaying() const
{
    if (m_playsOnce.load())
        return m_currentFrame.load() >= m_totalFrame.load() - 1;
    return m_loopCount.load() == 1;
}

void ReadItem::doAnimationGif()
{
    if (!isAnimationFile()) {
        setIsPaused(true);
        return;
    }
    if (m_isPaused.load())
        return;
    forwardGifFrame();
    // The last step is shown too; no further step is armed after it.
    if (!hasFinishedPlaying() && !m_isPaused.load())
        scheduleAnimationStep();
    postFrameWasUpdateNotification();
}

// ---- stepping ----

void ReadItem::forwardGifFrame()
{
    if (!canAnimateFrame()) {
        setIsPaused(true);
        return;
    }
    m_frameDuration.store(0);
    qint64 next = m_currentFrame.load() + 1;
    if (next >= m_totalFrame.load())
        next = 0;
    if (next == 0 && m_loopCount.load() >= 2)
        m_loopCount.fetch_sub(1);
    setCurrentFrame(next);
    updateGifFrame();
}

void ReadItem::backwardGifFrame()
{
    if (!canAnimateFrame()) {
        setIsPaused(true);
        return;
    }
    m_frameDuration.store(0);
    const qint64 current = m_currentFrame.load();
    setCurrentFrame(current <= 0 ? m_totalFrame.load() - 1 : current - 1);
    updateGifFrame();
}

void ReadItem::moveToFGifFrame(qint64 index)
{
    if (!canAnimateFrame() || index < 0 || index >= m_totalFrame.load())
        return;
    setCurrentFrame(index);
    updateGifFrame();
    postFrameWasUpdateNotification();
}

void ReadItem::moveBackwardFrame()
{
    setIsPaused(true);
    backwardGifFrame();
    postFrameWasUpdateNotification();
}

void ReadItem::moveForwardFrame()
{
    setIsPaused(true);
    forwardGifFrame();
    postFrameWasUpdateNotification();
}

// ---- producing a frame ----

void ReadItem::updateGifFrame()
{
    m_isProgressUpdate.store(true);
    QImage frame;
    if (canAnimateFrame()) {
        const int type = m_imageType.load();
        const int index = int(m_currentFrame.load());
        // The old frame goes first: the source then holds the only reference to its canvas and
        // draws the next frame into it in place, instead of copying the whole canvas each step.
        platform::synchronized(this, [&] {
            m_imageData = QImage();
            m_effectedData = QImage();
        });
        if (type == readItemGifImage || type == readItemPngImage) {
            if (const std::shared_ptr<imageSource> source = animationSource())
                frame = drawController::newUncompressedImage(source->imageAt(index));
        } else if (type == readItemWebpImage) {
            const std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
            if (decoder)
                frame = decoder->CGImageFromIndex(index);
        }
        platform::synchronized(this, [&] { m_imageData = frame; });
    }
    if (frame.isNull()) {
        m_isProgressUpdate.store(false);
        return;
    }
    checkEffectedData();
    if (m_abortMakingImageData.load()) {
        removeOnlyImageDataWithRemoveSize();
        m_isProgressUpdate.store(false);
        return;
    }
    if (m_loopCount.load() != 1 || m_playsOnce.load()) {
        if (m_imageType.load() == readItemWebpImage)
            updateFrameDurationWithWebpImage();
        else
            updateFrameDurationWithImageSource(animationSource().get());
    }
    clearProgressUpdateSoon();
}

void ReadItem::clearProgressUpdateSoon()
{
    const std::weak_ptr<ReadItem> weak = weak_from_this();
    animationClock()->startTimer(progressUpdateClearMs, [weak] {
        if (const std::shared_ptr<ReadItem> self = weak.lock())
            self->m_isProgressUpdate.store(false);
    });
}

void ReadItem::postFrameWasUpdateNotification()
{
    const QVariantMap info { { QStringLiteral("normalizedFullPath"), normalizedFullPath() } };
    onMainThread([info] {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("animationFrameWasUpdate"), nullptr, info);
    });
}
