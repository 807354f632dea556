#include "platform/face/DlibFaceLandmarkDetector.h"

#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>

namespace framewell::platform {

namespace {

constexpr unsigned long landmarkCount = 68;
constexpr unsigned long rightEyeFirst = 36;
constexpr unsigned long leftEyeFirst = 42;
constexpr unsigned long outerLipsFirst = 48;
constexpr unsigned long eyePointCount = 6;
constexpr unsigned long outerLipPointCount = 12;

// The luma of one row of a picture, one 8-bit value per pixel.
void readLumaRow(const PixelBuffer& picture, int row, std::vector<std::uint8_t>& out) {
    const PixelBuffer::Plane& plane = picture.plane(0);
    const std::byte* data = plane.data + std::size_t(row) * plane.bytesPerRow;
    const auto byteAt = [data](std::size_t i) { return std::to_integer<std::uint8_t>(data[i]); };
    const std::size_t width = std::size_t(picture.width());
    if (picture.format() == PixelFormat::bgra) {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned luma = 29u * byteAt(4 * x) + 150u * byteAt(4 * x + 1) + 77u * byteAt(4 * x + 2);
            out[x] = std::uint8_t(luma >> 8);
        }
        return;
    }
    // The luma byte of each pixel: every byte of an NV12 luma plane, the
    // high byte of each little-endian P010 word (ten bits in the high
    // bits), the Y bytes of packed 4:2:2.
    std::size_t step = 2;
    std::size_t offset = 0;
    switch (picture.format()) {
    case PixelFormat::nv12: step = 1; break;
    case PixelFormat::p010: offset = 1; break;
    case PixelFormat::yuy2: break;
    case PixelFormat::uyvy: offset = 1; break;
    case PixelFormat::bgra: break;
    }
    for (std::size_t x = 0; x < width; ++x) {
        out[x] = byteAt(step * x + offset);
    }
}

// The picture's luma, averaged down so that its longer side is at most
// `side` pixels (a smaller picture keeps its size).
void scaledLuma(const PixelBuffer& picture, int side, dlib::array2d<unsigned char>& out) {
    const int width = picture.width();
    const int height = picture.height();
    const int longer = std::max(width, height);
    const double scale = longer > side ? double(side) / longer : 1.0;
    const int outWidth = std::max(1, int(std::lround(width * scale)));
    const int outHeight = std::max(1, int(std::lround(height * scale)));
    out.set_size(outHeight, outWidth);

    // Each source column and row adds into exactly one output pixel.
    std::vector<int> column(std::size_t(width), 0);
    std::vector<std::uint32_t> columnCount(std::size_t(outWidth), 0);
    for (int x = 0; x < width; ++x) {
        column[std::size_t(x)] = int(std::int64_t(x) * outWidth / width);
        ++columnCount[std::size_t(column[std::size_t(x)])];
    }
    std::vector<std::uint8_t> luma(std::size_t(width), 0);
    std::vector<std::uint32_t> sums(std::size_t(outWidth), 0);
    int row = 0;
    for (int y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int rowEnd = int(std::int64_t(y + 1) * height / outHeight);
        const int rowsHere = std::max(1, rowEnd - row);
        for (; row < rowEnd; ++row) {
            readLumaRow(picture, row, luma);
            for (int x = 0; x < width; ++x) {
                sums[std::size_t(column[std::size_t(x)])] += luma[std::size_t(x)];
            }
        }
        for (int x = 0; x < outWidth; ++x) {
            const std::uint32_t count = columnCount[std::size_t(x)] * std::uint32_t(rowsHere);
            out[y][x] = count > 0 ? static_cast<unsigned char>(sums[std::size_t(x)] / count) : 0;
        }
    }
}

}  // namespace

struct DlibFaceLandmarkDetector::Model {
    std::once_flag loaded;
    bool available = false;
    // dlib's detector keeps scratch state: one detection at a time.
    std::mutex detecting;
    dlib::frontal_face_detector faces;
    dlib::shape_predictor landmarks;
};

QString DlibFaceLandmarkDetector::systemModelPath() {
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
}

DlibFaceLandmarkDetector::DlibFaceLandmarkDetector(QString modelPath)
    : modelPath_(std::move(modelPath)), model_(std::make_unique<Model>()) {}

DlibFaceLandmarkDetector::~DlibFaceLandmarkDetector() = default;

// dlib reports a detection when its score (the margin of its linear
// classifier over the HOG features) is above 0. Clear, frontal faces score
// well above 1; the marginal detections between 0 and about 0.3 are mostly
// textured background, partial or strongly turned faces. A logistic curve
// with slope 2 centred on dlib's own threshold maps score 0 to 0.5, so that
// a confidence of 0.65 asks for a score of about 0.31: just the marginal
// band is dropped, while score 1 gives 0.88 and score 2 gives 0.98.
float DlibFaceLandmarkDetector::confidenceForScore(double score) {
    if (std::isnan(score)) {
        return 0.0f;
    }
    return static_cast<float>(1.0 / (1.0 + std::exp(-2.0 * score)));
}

bool DlibFaceLandmarkDetector::isAvailable() {
    Model& m = *model_;
    std::call_once(m.loaded, [this, &m] {
        try {
            dlib::deserialize(modelPath_.toStdString()) >> m.landmarks;
            if (m.landmarks.num_parts() == landmarkCount) {
                m.faces = dlib::get_frontal_face_detector();
                m.available = true;
            }
        } catch (const std::exception&) {
            m.available = false;
        }
    });
    return m.available;
}

std::vector<DetectedFace> DlibFaceLandmarkDetector::detect(const PixelBuffer& picture) {
    if (picture.width() < 1 || picture.height() < 1 || !isAvailable()) {
        return {};
    }
    Model& m = *model_;
    try {
        dlib::array2d<unsigned char> image;
        scaledLuma(picture, analysisSide, image);
        const double width = double(image.nc());
        const double height = double(image.nr());

        std::lock_guard guard(m.detecting);
        std::vector<dlib::rect_detection> found;
        m.faces(image, found);

        std::vector<DetectedFace> faces;
        faces.reserve(found.size());
        for (const dlib::rect_detection& detection : found) {
            const dlib::rectangle& r = detection.rect;
            // dlib's rectangles are inclusive pixel ranges from the top-left.
            DetectedFace face;
            const double top = double(r.top()) / height;
            const double bottom = double(r.bottom() + 1) / height;
            face.box = QRectF(double(r.left()) / width, 1.0 - bottom, double(r.width()) / width, bottom - top);
            face.confidence = confidenceForScore(detection.detection_confidence);

            const dlib::full_object_detection shape = m.landmarks(image, r);
            const auto relative = [&](unsigned long index) {
                const dlib::point p = shape.part(index);
                const double x = (double(p.x()) + 0.5) / width;
                const double y = 1.0 - (double(p.y()) + 0.5) / height;
                return QPointF((x - face.box.x()) / face.box.width(), (y - face.box.y()) / face.box.height());
            };
            const auto points = [&](unsigned long first, unsigned long count) {
                std::vector<QPointF> out;
                out.reserve(count);
                for (unsigned long i = first; i < first + count; ++i) {
                    out.push_back(relative(i));
                }
                return out;
            };
            face.rightEye = points(rightEyeFirst, eyePointCount);
            face.leftEye = points(leftEyeFirst, eyePointCount);
            face.outerLips = points(outerLipsFirst, outerLipPointCount);
            faces.push_back(std::move(face));
        }
        return faces;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace framewell::platform
