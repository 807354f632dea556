#include "app/ComputeDeviceStartup.h"

#include "app/FileLogger.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <vector>

namespace framewell {

namespace {

using namespace platform::compute;

const QString category = QStringLiteral("Compute");

// Compiles every kernel of `library` and encodes each once over 2 × 2
// textures with an all-zero record (kernels must take any record).
bool encodeWarmUp(ComputeDevice& device, const KernelLibrary& library, CommandBuffer& buffer, QString& failure) {
    std::vector<std::string_view> names;
    for (const KernelDefinition& kernel : library.kernels()) {
        names.push_back(kernel.name);
    }
    auto program = device.makeProgram(library, names);
    if (!program) {
        failure = QStringLiteral("%1 program: %2").arg(QLatin1String(library.name().data(), qsizetype(library.name().size())),
                                                       QLatin1String(computeErrorName(program.error())));
        return false;
    }
    const std::array<std::byte, ComputePass::maximumRecordSize> zeros{};
    for (const auto& pipeline : (*program)->pipelines()) {
        ComputePass pass(pipeline);
        for (int slot = 0; slot < pipeline->kernel().textureCount; ++slot) {
            pass.bind(slot, device.makeTexture({2, 2, TextureFormat::bgra8, textureShaderRead | textureShaderWrite}));
        }
        pass.setRecordBytes(zeros.data(), pipeline->kernel().recordSize).dispatch(2, 2);
        if (auto encoded = buffer.encode(pass); !encoded) {
            failure = QStringLiteral("%1: %2").arg(QLatin1String(pipeline->name().data(), qsizetype(pipeline->name().size())),
                                                   QLatin1String(computeErrorName(encoded.error())));
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<ComputeDevice> startComputeDevice(FileLogger& logger) {
    std::shared_ptr<ComputeDevice> device = CpuComputeDevice::make();
    const std::string_view isa = KernelLibrary::instructionSet();
    logger.log(QStringLiteral("I"), category,
               QStringLiteral("Compute device: %1 backend, %2 threads, %3 kernels")
                   .arg(QString::fromStdString(device->backendName()))
                   .arg(device->threadCount())
                   .arg(QLatin1String(isa.data(), qsizetype(isa.size()))));

    auto buffer = device->makeQueue(QueuePriority::utility, "kernel warm-up")->makeCommandBuffer();
    QString failure;
    if (!encodeWarmUp(*device, KernelLibrary::enhancement(), *buffer, failure) ||
        !encodeWarmUp(*device, KernelLibrary::enhancementImage(), *buffer, failure)) {
        logger.log(QStringLiteral("E"), category, QStringLiteral("Compute kernels failed to build: %1").arg(failure));
        return device;
    }
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const auto kernels = KernelLibrary::enhancement().kernels().size() + KernelLibrary::enhancementImage().kernels().size();
    buffer->addCompletedHandler([&logger, timer, kernels](const CommandBuffer& done) {
        if (done.status() == CommandBufferStatus::completed) {
            logger.log(QStringLiteral("I"), category,
                       QStringLiteral("Compute kernels warmed: %1 in %2 ms").arg(kernels).arg(timer->elapsed()));
        } else {
            logger.log(QStringLiteral("E"), category, QStringLiteral("Compute kernel warm-up failed"));
        }
    });
    (void)buffer->commit();
    return device;
}

}  // namespace framewell
