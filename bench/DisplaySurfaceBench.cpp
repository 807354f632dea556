// Cost of getting one 1080p NV12 frame onto a 1280x720 preview surface, for
// choosing how SampleBufferDisplayView draws: convert then let QPainter
// scale, let the scaler convert and scale in one pass, or upload the planes
// to OpenGL textures (when a context can be made here); and the view itself,
// what its main thread spends per frame when it converts on its worker
// against converting while it paints.
#include "platform/display/FrameImageConverter.h"
#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/display/SampleBufferDisplayView.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using framewell::platform::FrameImageConverter;
using framewell::platform::PixelBuffer;
using framewell::platform::PixelFormat;
using framewell::platform::SampleBufferDisplayLayer;
using framewell::platform::SampleBufferDisplayView;

namespace {

const QSize kSurface(1280, 720);

// A 1080p frame with a gradient, so the work is not trivially uniform.
std::shared_ptr<PixelBuffer> makeFrame(int shift) {
    auto made = PixelBuffer::make(PixelFormat::nv12, 1920, 1080);
    for (int plane = 0; plane < 2; ++plane) {
        const auto& p = made->plane(plane);
        for (int row = 0; row < p.height; ++row) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(p.data + std::size_t(row) * p.bytesPerRow);
            const int samples = plane == 0 ? p.width : p.width * 2;
            for (int x = 0; x < samples; ++x) {
                bytes[x] = static_cast<std::uint8_t>(16 + (x + row + shift) % 220);
            }
        }
    }
    return made;
}

std::shared_ptr<PixelBuffer> sourceFrame() {
    static const std::shared_ptr<PixelBuffer> frame = makeFrame(0);
    return frame;
}

// The application object the widget and OpenGL cases need, made once.
QGuiApplication* application() {
    if (QGuiApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ravik_bench";
        static char* argv[] = {name, nullptr};
        static QApplication* made = new QApplication(argc, argv);
        (void)made;
    }
    return qobject_cast<QGuiApplication*>(QGuiApplication::instance());
}

void paintScaled(QImage& surface, const QImage& picture) {
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), kSurface), picture);
}

void BM_Nv12DirectConvertThenPainterScales(benchmark::State& state) {
    const auto frame = sourceFrame();
    QImage surface(kSurface, QImage::Format_RGB32);
    for (auto _ : state) {
        const QImage picture = FrameImageConverter::convertNv12Direct(*frame);
        paintScaled(surface, picture);
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_Nv12DirectConvertThenPainterScales)->Unit(benchmark::kMillisecond);

void BM_Nv12SwscaleConvertThenPainterScales(benchmark::State& state) {
    const auto frame = sourceFrame();
    FrameImageConverter converter;
    QImage surface(kSurface, QImage::Format_RGB32);
    for (auto _ : state) {
        const QImage picture = converter.convert(*frame);
        paintScaled(surface, picture);
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_Nv12SwscaleConvertThenPainterScales)->Unit(benchmark::kMillisecond);

// The view's path: the scaler converts straight to the surface size into an
// image kept between frames, and the painter only copies.
void BM_Nv12SwscaleConvertsAndScalesThenPainterCopies(benchmark::State& state) {
    const auto frame = sourceFrame();
    FrameImageConverter converter;
    QImage surface(kSurface, QImage::Format_RGB32);
    QImage picture(kSurface, FrameImageConverter::imageFormat(*frame));
    for (auto _ : state) {
        converter.convertInto(*frame, picture);
        QPainter painter(&surface);
        painter.drawImage(QPoint(0, 0), picture);
        painter.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_Nv12SwscaleConvertsAndScalesThenPainterCopies)->Unit(benchmark::kMillisecond);

void BM_Nv12SwscaleConversionOnly(benchmark::State& state) {
    const auto frame = sourceFrame();
    FrameImageConverter converter;
    for (auto _ : state) {
        const QImage picture = converter.convert(*frame, kSurface);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_Nv12SwscaleConversionOnly)->Unit(benchmark::kMillisecond);

// A new 1080p frame per iteration for a 1280x720 view on screen. CPU time is
// the main thread's: with `onScreen` the view converts on its worker and the
// main thread only adopts and copies the picture (real time includes the
// wait for the worker); without, every frame is drawn by grab(), which
// converts while painting: the main thread then pays for the conversion.
void BM_DisplayViewMainThreadPerFrame(benchmark::State& state) {
    const bool onScreen = state.range(0) != 0;
    if (qobject_cast<QApplication*>(application()) == nullptr) {
        state.SkipWithError("no widget application object");
        for (auto _ : state) {
        }
        return;
    }
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    SampleBufferDisplayView view(layer);
    view.resize(kSurface);
    if (onScreen) {
        view.show();
        for (int turn = 0; turn < 100 && (view.windowHandle() == nullptr || !view.windowHandle()->isExposed());
             ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (view.windowHandle() == nullptr || !view.windowHandle()->isExposed()) {
            state.SkipWithError("the view is not shown here");
            for (auto _ : state) {
            }
            return;
        }
    }
    // Two frames in turn: each iteration brings a picture the view has not got.
    const std::shared_ptr<PixelBuffer> frames[2] = {sourceFrame(), makeFrame(7)};
    std::uint64_t shown = 0;
    for (auto _ : state) {
        framewell::platform::SampleBuffer sample;
        const auto& frame = frames[shown % 2];
        sample.format = framewell::platform::FormatDescription::video(frame->format(), frame->width(), frame->height());
        sample.pixelBuffer = frame;
        sample.displayImmediately = true;
        layer->enqueue(sample);
        ++shown;
        if (onScreen) {
            while (view.conversionCounts().onWorker < shown) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            QCoreApplication::processEvents();  // adopts the picture and paints it
        } else {
            benchmark::DoNotOptimize(view.grab());
        }
    }
    const auto counts = view.conversionCounts();
    state.counters["onWorker"] = double(counts.onWorker);
    state.counters["onPaint"] = double(counts.onPaint);
}
BENCHMARK(BM_DisplayViewMainThreadPerFrame)->ArgName("onScreen")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Uploading the two planes as textures (the shader would convert on the GPU).
void BM_Nv12OpenGLTextureUpload(benchmark::State& state) {
    if (application() == nullptr) {
        state.SkipWithError("no application object");
        for (auto _ : state) {
        }
        return;
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context can be created here");
        for (auto _ : state) {
        }
        return;
    }
    QOpenGLFunctions* gl = context.functions();
    const auto frame = sourceFrame();
    GLuint textures[2] = {};
    gl->glGenTextures(2, textures);
    const GLenum formats[2] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA};
    for (int i = 0; i < 2; ++i) {
        const auto& plane = frame->plane(i);
        gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(formats[i]), plane.width, plane.height, 0, formats[i],
                         GL_UNSIGNED_BYTE, nullptr);
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const auto& plane = frame->plane(i);
            gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
            // Rows are padded to 64 bytes: the row length skips the padding.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(plane.bytesPerRow / std::size_t(i + 1)));
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, formats[i], GL_UNSIGNED_BYTE,
                                plane.data);
        }
        gl->glFinish();
    }
    gl->glDeleteTextures(2, textures);
    context.doneCurrent();
}
BENCHMARK(BM_Nv12OpenGLTextureUpload)->Unit(benchmark::kMillisecond);

}  // namespace
