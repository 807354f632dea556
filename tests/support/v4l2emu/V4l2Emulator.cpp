// An emulated V4L2 driver for tests, loaded with LD_PRELOAD. It answers the
// system calls the capture code makes on the nodes a test adds and passes
// every other call to the C library. Each open node is a real eventfd, so
// poll() in the code under test works unchanged: the frame thread signals it
// when a buffer is done. The ioctls follow the kernel's V4L2/videobuf2
// behaviour for the calls the capture code uses.
//
// Threads: the calls of the code under test, and one frame thread per
// streaming node. One lock (state().lock) guards all state; it is never held
// while joining a frame thread.

#include "v4l2emu.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- the C library's own functions ----

template <typename F>
F realFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name)                                                              \
    static const auto real = realFunction<decltype(&::name)>(#name);

// ---- device models ----

struct Interval {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 30;
};

struct Size {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<Interval> intervals;  // fastest first, as UVC lists them
};

struct Format {
    std::uint32_t fourcc;
    const char* description;
    std::vector<Size> sizes;
};

struct Model {
    std::string driver;
    std::string card;
    std::string busInfo;
    std::uint32_t deviceCaps = 0;
    std::uint32_t colorspace = V4L2_COLORSPACE_SRGB;
    std::vector<Format> formats;
    std::uint32_t fourcc = 0;  // the format at power-up
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Interval interval;
};

bool isCompressed(std::uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_MJPEG; }

std::vector<Size> sizesAt(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> dims,
                          std::vector<Interval> intervals) {
    std::vector<Size> sizes;
    for (const auto& [w, h] : dims) sizes.push_back({w, h, intervals});
    return sizes;
}

constexpr std::uint32_t streamingCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

bool modelNamed(const std::string& name, Model& m) {
    const Interval fps60{1, 60}, fps30{1, 30}, fps15{1, 15}, fps10{1, 10}, fps5{1, 5};
    if (name == "uvc-webcam") {
        m = {"uvcvideo", "HD Webcam: HD Webcam", "usb-0000:00:14.0-1", streamingCapture, V4L2_COLORSPACE_SRGB, {}, 0, 0, 0, {}};
        m.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {}});
        m.formats.back().sizes = {{640, 480, {fps30, fps15}}, {1280, 720, {fps10, fps5}}};
        m.formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG", sizesAt({{1920, 1080}, {1280, 720}, {640, 480}}, {fps30, fps15})});
        // Listed by many webcams, yet nothing the capture path can show.
        m.formats.push_back({V4L2_PIX_FMT_H264, "H.264", sizesAt({{1920, 1080}}, {fps30})});
        m.fourcc = V4L2_PIX_FMT_YUYV, m.width = 640, m.height = 480, m.interval = fps30;
        return true;
    }
    if (name == "uvc-metadata") {
        m = {"uvcvideo", "HD Webcam: HD Webcam", "usb-0000:00:14.0-1", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING,
             V4L2_COLORSPACE_SRGB, {}, 0, 0, 0, {}};
        return true;
    }
    if (name == "usb-capture-card") {
        m = {"uvcvideo", "USB3 Video: USB3 Video", "usb-0000:00:14.0-2", streamingCapture, V4L2_COLORSPACE_REC709, {}, 0, 0, 0, {}};
        m.formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG",
                             sizesAt({{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720}}, {fps60, fps30})});
        m.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", sizesAt({{1920, 1080}, {1280, 720}}, {fps60, fps30})});
        m.formats.push_back({V4L2_PIX_FMT_NV12, "Y/UV 4:2:0", {}});
        m.formats.back().sizes = {{3840, 2160, {fps30}}, {1920, 1080, {fps60, fps30}}, {1280, 720, {fps60, fps30}}};
        m.fourcc = V4L2_PIX_FMT_YUYV, m.width = 1920, m.height = 1080, m.interval = fps60;
        return true;
    }
    if (name == "pcie-mplane") {
        m = {"pcie_hdmi", "PCIe HDMI Capture", "PCI:0000:03:00.0", V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING,
             V4L2_COLORSPACE_REC709, {}, 0, 0, 0, {}};
        m.formats.push_back({V4L2_PIX_FMT_NV12, "Y/UV 4:2:0", sizesAt({{3840, 2160}, {1920, 1080}}, {fps60, fps30})});
        m.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", sizesAt({{1920, 1080}}, {fps60, fps30})});
        m.fourcc = V4L2_PIX_FMT_NV12, m.width = 1920, m.height = 1080, m.interval = fps60;
        return true;
    }
    if (name == "loopback") {
        m = {"v4l2 loopback", "Dummy video device (0x0000)", "platform:v4l2loopback-000",
             V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING,
             V4L2_COLORSPACE_SRGB, {}, 0, 0, 0, {}};
        m.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", sizesAt({{1280, 720}}, {fps30})});
        m.fourcc = V4L2_PIX_FMT_YUYV, m.width = 1280, m.height = 720, m.interval = fps30;
        return true;
    }
    return false;
}

// ---- state ----

struct Buffer {
    bool queued = false;
    bool done = false;
    std::uint32_t bytesused = 0;
    std::uint32_t flags = 0;
    std::uint32_t sequence = 0;
    timeval timestamp{};
};

struct Device {
    std::string path;
    std::string node;  // the file name, for the log
    Model model;

    bool busyOnOpen = false;
    bool noSpaceOnStreamOn = false;
    bool roundsInterval = false;
    std::uint32_t refusedFourcc = 0;  // S_FMT never settles on this format
    long failAfterFrames = -1;
    int failError = 0;

    std::uint32_t fourcc = 0, width = 0, height = 0;
    Interval interval;

    bool removed = false;      // reset() took it away
    bool unplugged = false;    // ENODEV for everything
    bool queueError = false;   // EIO from the queue
    int owner = -1;            // the descriptor that owns the buffers
    std::vector<Buffer> buffers;
    std::size_t bufferLength = 0;   // sizeimage
    std::size_t bufferStride = 0;   // page-aligned offset between buffers
    int memfd = -1;
    unsigned char* memory = nullptr;
    std::deque<std::uint32_t> queued;
    std::deque<std::uint32_t> done;
    bool streaming = false;
    bool stopFrames = false;
    std::thread frameThread;
    std::uint32_t sequence = 0;
    long framesProduced = 0;
    std::condition_variable doneChanged;

    bool mplane() const { return (model.deviceCaps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0; }
    std::uint32_t bufferType() const {
        return mplane() ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    }
    bool captures() const {
        return (model.deviceCaps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
    }
};

struct OpenFile {
    std::shared_ptr<Device> device;
    bool nonBlocking = false;
};

struct View {
    std::shared_ptr<Device> device;
    std::size_t length = 0;
};

struct State {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Device>> devices;
    std::map<int, OpenFile> files;
    std::map<std::uintptr_t, View> views;
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned char>> jpegs;
    std::string log;
};

// Built on first use and never destroyed: the C library may call in before
// static constructors run or after destructors would.
State& state() {
    static State* const s = new State;
    return *s;
}

// Read without the lock on every intercepted call: which descriptors are
// emulated nodes, and whether any node or mapping exists at all.
constexpr int maxTrackedFd = 65536;
std::array<std::atomic<bool>, maxTrackedFd> fakeFd{};
std::atomic<int> deviceCount{0};
std::atomic<int> viewCount{0};

bool isFake(int fd) { return fd >= 0 && fd < maxTrackedFd && fakeFd[std::size_t(fd)].load(); }

void logLine(State& s, const Device& d, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logLine(State& s, const Device& d, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s.log += d.node + " " + text + "\n";
}

std::string fourccText(std::uint32_t f) {
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i) t[std::size_t(i)] = char((f >> (8 * i)) & 0xff);
    return t;
}

void wake(int fd) {
    const std::uint64_t one = 1;
    REAL(write);
    [[maybe_unused]] const auto written = real(fd, &one, sizeof one);
}

void drain(int fd) {
    std::uint64_t value = 0;
    REAL(read);
    [[maybe_unused]] const auto got = real(fd, &value, sizeof value);
}

void signalAll(State& s, const Device& d) {
    for (const auto& [fd, file] : s.files)
        if (file.device.get() == &d) wake(fd);
}

void drainAll(State& s, const Device& d) {
    for (const auto& [fd, file] : s.files)
        if (file.device.get() == &d) drain(fd);
}

// ---- formats ----

std::uint32_t bytesPerLine(std::uint32_t fourcc, std::uint32_t width) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: return width * 2;
    case V4L2_PIX_FMT_NV12: return width;
    default: return 0;
    }
}

std::uint32_t sizeImage(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    switch (fourcc) {
    case V4L2_PIX_FMT_NV12: return width * height * 3 / 2;
    default: return width * height * 2;  // packed 4:2:2, and the most a JPEG frame may take
    }
}

const Format* findFormat(const Device& d, std::uint32_t fourcc) {
    for (const Format& f : d.model.formats)
        if (f.fourcc == fourcc) return &f;
    return nullptr;
}

const Size* findSize(const Format& f, std::uint32_t width, std::uint32_t height) {
    for (const Size& s : f.sizes)
        if (s.width == width && s.height == height) return &s;
    return nullptr;
}

// The offered size closest in area and shape, as UVC picks it.
const Size& nearestSize(const Format& f, std::uint32_t width, std::uint32_t height) {
    const Size* best = &f.sizes.front();
    std::int64_t bestScore = INT64_MAX;
    for (const Size& s : f.sizes) {
        const std::int64_t score = std::llabs(std::int64_t(s.width) - width) + std::llabs(std::int64_t(s.height) - height);
        if (score < bestScore) bestScore = score, best = &s;
    }
    return *best;
}

Interval nearestInterval(const Size& s, Interval wanted) {
    if (wanted.numerator == 0 || wanted.denominator == 0) return s.intervals.front();
    const double want = double(wanted.numerator) / wanted.denominator;
    Interval best = s.intervals.front();
    double bestGap = 1e9;
    for (const Interval& i : s.intervals) {
        const double gap = std::abs(double(i.numerator) / i.denominator - want);
        if (gap < bestGap) bestGap = gap, best = i;
    }
    return best;
}

struct Chosen {
    const Format* format;
    const Size* size;
};

// What S_FMT/TRY_FMT settle on: an unknown pixel format becomes the first
// one offered, the size the nearest offered.
Chosen choose(const Device& d, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    const Format* f = findFormat(d, fourcc);
    if (!f) f = &d.model.formats.front();
    return {f, &nearestSize(*f, width, height)};
}

void fillFormat(const Device& d, v4l2_format& fmt, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    if (d.mplane()) {
        auto& p = fmt.fmt.pix_mp;
        std::memset(&p, 0, sizeof p);
        p.width = width;
        p.height = height;
        p.pixelformat = fourcc;
        p.field = V4L2_FIELD_NONE;
        p.colorspace = d.model.colorspace;
        p.num_planes = 1;
        p.plane_fmt[0].bytesperline = bytesPerLine(fourcc, width);
        p.plane_fmt[0].sizeimage = sizeImage(fourcc, width, height);
    } else {
        auto& p = fmt.fmt.pix;
        std::memset(&p, 0, sizeof p);
        p.width = width;
        p.height = height;
        p.pixelformat = fourcc;
        p.field = V4L2_FIELD_NONE;
        p.bytesperline = bytesPerLine(fourcc, width);
        p.sizeimage = sizeImage(fourcc, width, height);
        p.colorspace = d.model.colorspace;
    }
}

// ---- buffers and frames ----

void freeBuffers(Device& d) {
    static const auto realMunmap = realFunction<decltype(&::munmap)>("munmap");
    static const auto realClose = realFunction<decltype(&::close)>("close");
    if (d.memory) realMunmap(d.memory, d.bufferStride * d.buffers.size());
    if (d.memfd >= 0) realClose(d.memfd);
    d.memory = nullptr;
    d.memfd = -1;
    d.buffers.clear();
    d.queued.clear();
    d.done.clear();
    d.owner = -1;
}

// Paints one frame: luma rows that move with the sequence number over grey
// chroma, or the JPEG the test gave for the size.
void paint(State& s, Device& d, std::uint32_t index, Buffer& b) {
    unsigned char* out = d.memory + d.bufferStride * index;
    const std::uint32_t w = d.width, h = d.height, seq = d.sequence;
    switch (d.fourcc) {
    case V4L2_PIX_FMT_YUYV: {
        const std::uint32_t stride = bytesPerLine(d.fourcc, w);
        for (std::uint32_t y = 0; y < h; ++y) {
            unsigned char* row = out + std::size_t(stride) * y;
            const unsigned char luma = static_cast<unsigned char>(y + seq);
            for (std::uint32_t x = 0; x + 1 < w; x += 2) {
                row[2 * x] = luma;
                row[2 * x + 1] = 128;
                row[2 * x + 2] = luma;
                row[2 * x + 3] = 128;
            }
        }
        b.bytesused = sizeImage(d.fourcc, w, h);
        break;
    }
    case V4L2_PIX_FMT_NV12: {
        for (std::uint32_t y = 0; y < h; ++y) std::memset(out + std::size_t(w) * y, int((y + seq) & 0xff), w);
        std::memset(out + std::size_t(w) * h, 128, std::size_t(w) * (h / 2));
        b.bytesused = sizeImage(d.fourcc, w, h);
        break;
    }
    case V4L2_PIX_FMT_MJPEG: {
        const auto it = s.jpegs.find({w, h});
        if (it == s.jpegs.end() || it->second.size() > d.bufferLength) {
            b.bytesused = 0;
            b.flags |= V4L2_BUF_FLAG_ERROR;
        } else {
            std::memcpy(out, it->second.data(), it->second.size());
            b.bytesused = std::uint32_t(it->second.size());
        }
        break;
    }
    default: b.bytesused = 0;
    }
}

void produceFrame(State& s, Device& d) {
    const std::uint32_t sequence = d.sequence;
    if (!d.queued.empty()) {
        const std::uint32_t index = d.queued.front();
        d.queued.pop_front();
        Buffer& b = d.buffers[index];
        b.flags = 0;
        paint(s, d, index, b);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        b.timestamp.tv_sec = now.tv_sec;
        b.timestamp.tv_usec = now.tv_nsec / 1000;
        b.sequence = sequence;
        b.queued = false;
        b.done = true;
        d.done.push_back(index);
        signalAll(s, d);
        d.doneChanged.notify_all();
    }
    ++d.sequence;  // a frame with no buffer to fill is lost, and the count shows it
    ++d.framesProduced;
    if (d.failAfterFrames >= 0 && d.framesProduced >= d.failAfterFrames) {
        if (d.failError == ENODEV) {
            d.unplugged = true;
            logLine(s, d, "unplugged after %ld frames", d.framesProduced);
        } else {
            d.queueError = true;
            logLine(s, d, "queue error after %ld frames", d.framesProduced);
        }
        d.stopFrames = true;
        signalAll(s, d);
        d.doneChanged.notify_all();
    }
}

void frameLoop(std::shared_ptr<Device> device) {
    State& s = state();
    std::unique_lock lock(s.lock);
    auto next = std::chrono::steady_clock::now();
    while (!device->stopFrames) {
        const Interval i = device->interval;
        next += std::chrono::nanoseconds(std::int64_t(i.numerator) * 1'000'000'000 / std::max<std::uint32_t>(i.denominator, 1));
        device->doneChanged.wait_until(lock, next, [&] { return device->stopFrames; });
        if (device->stopFrames) break;
        produceFrame(s, *device);
    }
}

// Stops the frame thread; `lock` is let go while joining.
void stopStreaming(Device& d, std::unique_lock<std::mutex>& lock) {
    d.stopFrames = true;
    d.doneChanged.notify_all();
    std::thread thread = std::move(d.frameThread);
    if (thread.joinable()) {
        lock.unlock();
        thread.join();
        lock.lock();
    }
    d.streaming = false;
    // Every buffer goes back to the application, dequeued.
    for (Buffer& b : d.buffers) b.queued = b.done = false;
    d.queued.clear();
    d.done.clear();
    drainAll(state(), d);
}

// ---- ioctls ----

int fail(int error) {
    errno = error;
    return -1;
}

bool badPlanes(const Device& d, const v4l2_buffer& b) {
    return d.mplane() && (b.m.planes == nullptr || b.length < 1);
}

void describeBuffer(const Device& d, std::uint32_t index, v4l2_buffer& b) {
    const Buffer& buffer = d.buffers[index];
    v4l2_plane* planes = d.mplane() ? b.m.planes : nullptr;
    const std::uint32_t planeCount = b.length;
    std::memset(&b, 0, sizeof b);
    b.index = index;
    b.type = d.bufferType();
    b.memory = V4L2_MEMORY_MMAP;
    b.field = V4L2_FIELD_NONE;
    b.flags = buffer.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE |
              (buffer.queued ? V4L2_BUF_FLAG_QUEUED : 0u) | (buffer.done ? V4L2_BUF_FLAG_DONE : 0u);
    b.timestamp = buffer.timestamp;
    b.sequence = buffer.sequence;
    const std::uint32_t offset = std::uint32_t(d.bufferStride * index);
    if (planes) {
        std::memset(planes, 0, sizeof(v4l2_plane) * planeCount);
        planes[0].length = std::uint32_t(d.bufferLength);
        planes[0].bytesused = buffer.bytesused;
        planes[0].m.mem_offset = offset;
        b.m.planes = planes;
        b.length = 1;
    } else {
        b.length = std::uint32_t(d.bufferLength);
        b.bytesused = buffer.bytesused;
        b.m.offset = offset;
    }
}

int handleIoctl(State& s, std::unique_lock<std::mutex>& lock, int fd, OpenFile& file, unsigned long request, void* arg) {
    Device& d = *file.device;
    if (d.unplugged || d.removed) {
        logLine(s, d, "ioctl 0x%lx = -ENODEV", request);
        return fail(ENODEV);
    }
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "%s", d.model.driver.c_str());
        std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", d.model.card.c_str());
        std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", d.model.busInfo.c_str());
        cap->version = (6u << 16) | (1u << 8);
        cap->device_caps = d.model.deviceCaps;
        // The physical device's capabilities cover all its nodes.
        cap->capabilities = d.model.deviceCaps | V4L2_CAP_DEVICE_CAPS |
                            (d.model.driver == "uvcvideo" ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE : 0u);
        logLine(s, d, "VIDIOC_QUERYCAP = 0");
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        if (!d.captures() || desc->type != d.bufferType() || desc->index >= d.model.formats.size()) return fail(EINVAL);
        const Format& f = d.model.formats[desc->index];
        const std::uint32_t index = desc->index, type = desc->type;
        std::memset(desc, 0, sizeof *desc);
        desc->index = index;
        desc->type = type;
        desc->pixelformat = f.fourcc;
        desc->flags = isCompressed(f.fourcc) ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(desc->description), sizeof desc->description, "%s", f.description);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        const Format* f = findFormat(d, size->pixel_format);
        if (!f || size->index >= f->sizes.size()) return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = f->sizes[size->index].width;
        size->discrete.height = f->sizes[size->index].height;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* ival = static_cast<v4l2_frmivalenum*>(arg);
        const Format* f = findFormat(d, ival->pixel_format);
        const Size* sz = f ? findSize(*f, ival->width, ival->height) : nullptr;
        if (!sz || ival->index >= sz->intervals.size()) return fail(EINVAL);
        ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        ival->discrete.numerator = sz->intervals[ival->index].numerator;
        ival->discrete.denominator = sz->intervals[ival->index].denominator;
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (!d.captures() || fmt->type != d.bufferType()) return fail(EINVAL);
        fillFormat(d, *fmt, d.fourcc, d.width, d.height);
        logLine(s, d, "VIDIOC_G_FMT %s %ux%u = 0", fourccText(d.fourcc).c_str(), d.width, d.height);
        return 0;
    }
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        const bool set = request == VIDIOC_S_FMT;
        const char* name = set ? "VIDIOC_S_FMT" : "VIDIOC_TRY_FMT";
        if (!d.captures() || fmt->type != d.bufferType()) {
            logLine(s, d, "%s type %u = -EINVAL", name, fmt->type);
            return fail(EINVAL);
        }
        const std::uint32_t wantFourcc = d.mplane() ? fmt->fmt.pix_mp.pixelformat : fmt->fmt.pix.pixelformat;
        const std::uint32_t wantW = d.mplane() ? fmt->fmt.pix_mp.width : fmt->fmt.pix.width;
        const std::uint32_t wantH = d.mplane() ? fmt->fmt.pix_mp.height : fmt->fmt.pix.height;
        // videobuf2: the format is fixed while buffers exist.
        if (set && (!d.buffers.empty() || (d.owner >= 0 && d.owner != fd))) {
            logLine(s, d, "%s %s %ux%u = -EBUSY", name, fourccText(wantFourcc).c_str(), wantW, wantH);
            return fail(EBUSY);
        }
        Chosen c = choose(d, wantFourcc, wantW, wantH);
        if (c.format->fourcc == d.refusedFourcc) {
            // A firmware that lists a format it will not send falls back to
            // another one it offers.
            for (const Format& other : d.model.formats) {
                if (other.fourcc != d.refusedFourcc) {
                    c = {&other, &nearestSize(other, wantW, wantH)};
                    break;
                }
            }
        }
        fillFormat(d, *fmt, c.format->fourcc, c.size->width, c.size->height);
        if (set) {
            d.fourcc = c.format->fourcc;
            d.width = c.size->width;
            d.height = c.size->height;
            d.interval = nearestInterval(*c.size, d.interval);
        }
        logLine(s, d, "%s %s %ux%u -> %s %ux%u = 0", name, fourccText(wantFourcc).c_str(), wantW, wantH,
                fourccText(c.format->fourcc).c_str(), c.size->width, c.size->height);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        const bool set = request == VIDIOC_S_PARM;
        const char* name = set ? "VIDIOC_S_PARM" : "VIDIOC_G_PARM";
        if (!d.captures() || parm->type != d.bufferType()) {
            logLine(s, d, "%s type %u = -EINVAL", name, parm->type);
            return fail(EINVAL);
        }
        const Interval wanted{parm->parm.capture.timeperframe.numerator, parm->parm.capture.timeperframe.denominator};
        if (set) {
            // UVC cannot change the rate of a running stream.
            if (d.streaming) {
                logLine(s, d, "%s %u/%u = -EBUSY", name, wanted.numerator, wanted.denominator);
                return fail(EBUSY);
            }
            const Format* format = findFormat(d, d.fourcc);
            const Size* sz = format != nullptr ? findSize(*format, d.width, d.height) : nullptr;
            if (sz == nullptr) {
                logLine(s, d, "%s without a set format = -EINVAL", name);
                return fail(EINVAL);
            }
            Interval chosen = nearestInterval(*sz, wanted);
            if (d.roundsInterval) chosen = {chosen.numerator * 1001, chosen.denominator * 1000};
            d.interval = chosen;
        }
        const std::uint32_t type = parm->type;
        std::memset(parm, 0, sizeof *parm);
        parm->type = type;
        parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parm->parm.capture.timeperframe.numerator = d.interval.numerator;
        parm->parm.capture.timeperframe.denominator = d.interval.denominator;
        if (set)
            logLine(s, d, "%s %u/%u -> %u/%u = 0", name, wanted.numerator, wanted.denominator, d.interval.numerator,
                    d.interval.denominator);
        else
            logLine(s, d, "%s %u/%u = 0", name, d.interval.numerator, d.interval.denominator);
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* req = static_cast<v4l2_requestbuffers*>(arg);
        if (!d.captures() || req->type != d.bufferType() || req->memory != V4L2_MEMORY_MMAP) {
            logLine(s, d, "VIDIOC_REQBUFS type %u memory %u = -EINVAL", req->type, req->memory);
            return fail(EINVAL);
        }
        if ((d.owner >= 0 && d.owner != fd) || d.streaming) {
            logLine(s, d, "VIDIOC_REQBUFS %u = -EBUSY", req->count);
            return fail(EBUSY);
        }
        const std::uint32_t asked = req->count;
        freeBuffers(d);
        req->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
        std::memset(req->reserved, 0, sizeof req->reserved);
        if (asked == 0) {
            logLine(s, d, "VIDIOC_REQBUFS 0 = 0");
            return 0;
        }
        const std::uint32_t count = std::min<std::uint32_t>(std::max<std::uint32_t>(asked, 2), VIDEO_MAX_FRAME);
        const long page = sysconf(_SC_PAGESIZE);
        d.bufferLength = sizeImage(d.fourcc, d.width, d.height);
        d.bufferStride = (d.bufferLength + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
        d.memfd = memfd_create("v4l2emu-buffers", MFD_CLOEXEC);
        if (d.memfd < 0 || ftruncate(d.memfd, off_t(d.bufferStride * count)) != 0) {
            freeBuffers(d);
            return fail(ENOMEM);
        }
        static const auto realMmap = realFunction<decltype(&::mmap)>("mmap");
        void* memory = realMmap(nullptr, d.bufferStride * count, PROT_READ | PROT_WRITE, MAP_SHARED, d.memfd, 0);
        if (memory == MAP_FAILED) {
            freeBuffers(d);
            return fail(ENOMEM);
        }
        d.memory = static_cast<unsigned char*>(memory);
        d.buffers.assign(count, Buffer{});
        d.owner = fd;
        req->count = count;
        logLine(s, d, "VIDIOC_REQBUFS %u -> %u = 0", asked, count);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != d.bufferType() || b->index >= d.buffers.size() || badPlanes(d, *b)) return fail(EINVAL);
        describeBuffer(d, b->index, *b);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (d.queueError) return fail(EIO);
        if (fd != d.owner) return fail(EBUSY);
        if (b->type != d.bufferType() || b->memory != V4L2_MEMORY_MMAP || b->index >= d.buffers.size() ||
            badPlanes(d, *b)) {
            return fail(EINVAL);
        }
        Buffer& buffer = d.buffers[b->index];
        if (buffer.queued || buffer.done) return fail(EINVAL);
        buffer.queued = true;
        buffer.bytesused = 0;
        d.queued.push_back(b->index);
        describeBuffer(d, b->index, *b);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (fd != d.owner) return fail(EBUSY);
        if (b->type != d.bufferType() || b->memory != V4L2_MEMORY_MMAP || badPlanes(d, *b)) return fail(EINVAL);
        for (;;) {
            if (d.unplugged) return fail(ENODEV);
            if (d.queueError) return fail(EIO);
            if (!d.streaming) return fail(EINVAL);
            if (!d.done.empty()) break;
            if (file.nonBlocking) return fail(EAGAIN);
            d.doneChanged.wait(lock);
        }
        const std::uint32_t index = d.done.front();
        d.done.pop_front();
        d.buffers[index].done = false;
        if (d.done.empty()) drainAll(s, d);
        describeBuffer(d, index, *b);
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        const bool on = request == VIDIOC_STREAMON;
        const char* name = on ? "VIDIOC_STREAMON" : "VIDIOC_STREAMOFF";
        const int type = *static_cast<const int*>(arg);
        if (std::uint32_t(type) != d.bufferType()) {
            logLine(s, d, "%s type %d = -EINVAL", name, type);
            return fail(EINVAL);
        }
        if (d.owner >= 0 && fd != d.owner) {
            logLine(s, d, "%s = -EBUSY", name);
            return fail(EBUSY);
        }
        if (on) {
            if (d.buffers.empty()) {
                logLine(s, d, "%s = -EINVAL", name);
                return fail(EINVAL);
            }
            if (d.noSpaceOnStreamOn) {
                logLine(s, d, "%s %s %ux%u %u/%u = -ENOSPC", name, fourccText(d.fourcc).c_str(), d.width, d.height,
                        d.interval.numerator, d.interval.denominator);
                return fail(ENOSPC);
            }
            if (!d.streaming) {
                d.streaming = true;
                d.stopFrames = false;
                d.frameThread = std::thread(frameLoop, file.device);
            }
            logLine(s, d, "%s %s %ux%u %u/%u = 0", name, fourccText(d.fourcc).c_str(), d.width, d.height,
                    d.interval.numerator, d.interval.denominator);
            return 0;
        }
        stopStreaming(d, lock);
        logLine(s, d, "%s = 0", name);
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

// Revents for an emulated node: readable while a buffer is done (the eventfd
// tells), POLLERR for a queue that cannot deliver, POLLERR|POLLHUP once gone.
short nodeEvents(const Device& d, short requested, short fromEventFd) {
    if (d.unplugged || d.removed) return POLLERR | POLLHUP;
    if (d.queueError || !d.streaming) return POLLERR;
    return short(fromEventFd & requested & (POLLIN | POLLRDNORM));
}

bool nodeHasError(const Device& d) { return d.unplugged || d.removed || d.queueError || !d.streaming; }

template <typename Poll>
int pollWithNodes(pollfd* fds, nfds_t count, int timeoutMs, Poll&& realPoll) {
    bool any = false;
    for (nfds_t i = 0; i < count; ++i) any = any || isFake(fds[i].fd);
    if (!any) return realPoll(timeoutMs);
    State& s = state();
    bool errorNow = false;
    {
        std::lock_guard guard(s.lock);
        for (nfds_t i = 0; i < count; ++i) {
            const auto it = isFake(fds[i].fd) ? s.files.find(fds[i].fd) : s.files.end();
            if (it != s.files.end() && nodeHasError(*it->second.device)) errorNow = true;
        }
    }
    const int result = realPoll(errorNow ? 0 : timeoutMs);
    if (result < 0) return result;
    std::lock_guard guard(s.lock);
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        const auto it = isFake(fds[i].fd) ? s.files.find(fds[i].fd) : s.files.end();
        if (it != s.files.end()) fds[i].revents = nodeEvents(*it->second.device, fds[i].events, fds[i].revents);
        if (fds[i].revents != 0) ++ready;
    }
    return ready;
}

int openNode(const char* path, int flags, bool& handled) {
    handled = false;
    if (path == nullptr || deviceCount.load() == 0) return -1;
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.devices.find(path);
    if (it == s.devices.end()) return -1;
    handled = true;
    Device& d = *it->second;
    if (d.unplugged) return fail(ENODEV);
    if (d.busyOnOpen && (flags & O_ACCMODE) != O_RDONLY) {
        logLine(s, d, "open = -EBUSY");
        return fail(EBUSY);
    }
    const int fd = eventfd(0, EFD_NONBLOCK | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (fd < 0) return -1;
    if (fd >= maxTrackedFd) {
        REAL(close);
        real(fd);
        return fail(EMFILE);
    }
    s.files[fd] = OpenFile{it->second, (flags & O_NONBLOCK) != 0};
    fakeFd[std::size_t(fd)].store(true);
    if (d.streaming) wake(fd);  // keep readiness in step with the done queue
    logLine(s, d, "open %s = fd", (flags & O_ACCMODE) == O_RDONLY ? "O_RDONLY" : "O_RDWR");
    return fd;
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}

// An emulated node's descriptor, or the system call's own answer (`leading`
// are the arguments before the path, the directory of the *at forms).
template <typename Real, typename... Leading>
int openOrForward(Real real, const char* path, int flags, mode_t mode, Leading... leading) {
    if (path[0] == '/') {
        bool handled = false;
        const int fd = openNode(path, flags, handled);
        if (handled) return fd;
    }
    return real(leading..., path, flags, mode);
}

}  // namespace

// ---- intercepted calls ----

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    REAL(open);
    return openOrForward(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    REAL(open64);
    return openOrForward(real, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    REAL(openat);
    return openOrForward(real, path, flags, mode, dirfd);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    REAL(openat64);
    return openOrForward(real, path, flags, mode, dirfd);
}

int close(int fd) {
    REAL(close);
    if (!isFake(fd)) return real(fd);
    State& s = state();
    std::unique_lock lock(s.lock);
    const auto it = s.files.find(fd);
    if (it != s.files.end()) {
        const std::shared_ptr<Device> device = it->second.device;
        // Closing the owner stops the stream and frees the queue, as the
        // kernel's release does; mappings keep their memory.
        if (device->owner == fd) {
            if (device->streaming) stopStreaming(*device, lock);
            freeBuffers(*device);
        }
        logLine(s, *device, "close = 0");
        s.files.erase(fd);
    }
    fakeFd[std::size_t(fd)].store(false);
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!isFake(fd)) {
        REAL(ioctl);
        return real(fd, request, arg);
    }
    State& s = state();
    std::unique_lock lock(s.lock);
    const auto it = s.files.find(fd);
    if (it == s.files.end()) return fail(EBADF);
    OpenFile file = it->second;  // a copy: another thread may close meanwhile
    return handleIoctl(s, lock, fd, file, request, arg);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    REAL(mmap);
    if (!isFake(fd)) return real(address, length, protection, flags, fd, offset);
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.files.find(fd);
    if (it == s.files.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    Device& d = *it->second.device;
    const bool known = d.bufferStride != 0 && offset >= 0 && std::size_t(offset) % d.bufferStride == 0 &&
                       std::size_t(offset) / d.bufferStride < d.buffers.size() && length <= d.bufferStride;
    if (d.unplugged || !known || !(flags & MAP_SHARED)) {
        logLine(s, d, "mmap offset %ld length %zu = -EINVAL", long(offset), length);
        errno = d.unplugged ? ENODEV : EINVAL;
        return MAP_FAILED;
    }
    void* view = real(address, length, protection, flags, d.memfd, offset);
    if (view != MAP_FAILED) {
        s.views[reinterpret_cast<std::uintptr_t>(view)] = View{it->second.device, length};
        viewCount.fetch_add(1);
    }
    return view;
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    return mmap(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) noexcept {
    REAL(munmap);
    if (viewCount.load() > 0) {
        State& s = state();
        std::lock_guard guard(s.lock);
        const auto it = s.views.find(reinterpret_cast<std::uintptr_t>(address));
        if (it != s.views.end()) {
            logLine(s, *it->second.device, "munmap %zu = 0", length);
            s.views.erase(it);
            viewCount.fetch_sub(1);
        }
    }
    return real(address, length);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    REAL(poll);
    return pollWithNodes(fds, count, timeout, [&](int t) { return real(fds, count, t); });
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    REAL(ppoll);
    const timespec zero{};
    return pollWithNodes(fds, count, timeout ? int(timeout->tv_sec * 1000 + timeout->tv_nsec / 1'000'000) : -1,
                         [&](int t) { return real(fds, count, t == 0 ? &zero : timeout, mask); });
}

ssize_t read(int fd, void* buffer, size_t size) {
    REAL(read);
    if (!isFake(fd)) return real(fd, buffer, size);
    // The emulated nodes stream through buffers only.
    errno = EINVAL;
    return -1;
}

// ---- control surface ----

int v4l2emu_add_device(const char* path, const char* model) {
    auto device = std::make_shared<Device>();
    if (!path || !model || !modelNamed(model, device->model)) return -1;
    device->path = path;
    const char* slash = std::strrchr(path, '/');
    device->node = slash ? slash + 1 : path;
    device->fourcc = device->model.fourcc;
    device->width = device->model.width;
    device->height = device->model.height;
    device->interval = device->model.interval;
    State& s = state();
    std::lock_guard guard(s.lock);
    s.devices[path] = std::move(device);
    deviceCount.store(int(s.devices.size()));
    return 0;
}

int v4l2emu_script(const char* path, const char* fault) {
    if (!path || !fault) return -1;
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.devices.find(path);
    if (it == s.devices.end()) return -1;
    Device& d = *it->second;
    const std::string f = fault;
    long count = 0;
    if (f == "busy-on-open") d.busyOnOpen = true;
    else if (f == "nospc-on-streamon") d.noSpaceOnStreamOn = true;
    else if (f == "round-interval") d.roundsInterval = true;
    else if (f.rfind("refuse-format:", 0) == 0 && f.size() == 18) {
        d.refusedFourcc = v4l2_fourcc(f[14], f[15], f[16], f[17]);
    }
    else if (std::sscanf(fault, "unplug-after:%ld", &count) == 1) d.failAfterFrames = count, d.failError = ENODEV;
    else if (std::sscanf(fault, "eio-after:%ld", &count) == 1) d.failAfterFrames = count, d.failError = EIO;
    else return -1;
    return 0;
}

int v4l2emu_unplug(const char* path) {
    if (!path) return -1;
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.devices.find(path);
    if (it == s.devices.end()) return -1;
    Device& d = *it->second;
    d.unplugged = true;
    d.stopFrames = true;
    logLine(s, d, "unplugged");
    signalAll(s, d);
    d.doneChanged.notify_all();
    return 0;
}

void v4l2emu_set_jpeg(unsigned width, unsigned height, const unsigned char* data, size_t size) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.jpegs[{width, height}].assign(data, data + size);
}

void v4l2emu_reset(void) {
    State& s = state();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(s.lock);
        for (auto& [path, device] : s.devices) {
            device->removed = true;
            device->stopFrames = true;
            device->doneChanged.notify_all();
            signalAll(s, *device);
            if (device->frameThread.joinable()) threads.push_back(std::move(device->frameThread));
        }
        s.devices.clear();
        s.jpegs.clear();
        deviceCount.store(0);
    }
    for (std::thread& t : threads) t.join();
}

size_t v4l2emu_copy_log(char* buffer, size_t capacity) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (buffer && capacity > 0) std::memcpy(buffer, s.log.data(), std::min(capacity, s.log.size()));
    return s.log.size();
}

void v4l2emu_clear_log(void) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.log.clear();
}

}  // extern "C"
