// Cost of getting one 1080p NV12 frame onto a 1280x720 preview surface, for
// choosing how SampleBufferDisplayView draws: convert then let QPainter
// scale, let the scaler convert and scale in one pass, or upload the planes
// to OpenGL textures (when a context can be made here).
#include "platform/display/FrameImageConverter.h"
#include "platform/media/PixelBuffer.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using framewell::platform::FrameImageConverter;
using framewell::platform::PixelBuffer;
using framewell::platform::PixelFormat;

namespace {

const QSize kSurface(1280, 720);

// A 1080p frame with a gradient, so the work is not trivially uniform.
std::shared_ptr<PixelBuffer> sourceFrame() {
    static const std::shared_ptr<PixelBuffer> frame = [] {
        auto made = PixelBuffer::make(PixelFormat::nv12, 1920, 1080);
        for (int plane = 0; plane < 2; ++plane) {
            const auto& p = made->plane(plane);
            for (int row = 0; row < p.height; ++row) {
                auto* bytes = reinterpret_cast<std::uint8_t*>(p.data + std::size_t(row) * p.bytesPerRow);
                const int samples = plane == 0 ? p.width : p.width * 2;
                for (int x = 0; x < samples; ++x) {
                    bytes[x] = static_cast<std::uint8_t>(16 + (x + row) % 220);
                }
            }
        }
        return made;
    }();
    return frame;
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

// Uploading the two planes as textures (the shader would convert on the GPU).
void BM_Nv12OpenGLTextureUpload(benchmark::State& state) {
    if (QGuiApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ravik_bench";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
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
