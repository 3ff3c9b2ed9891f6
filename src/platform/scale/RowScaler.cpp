// The program's side of the scaler: the module's operations, found once per process.
#include "platform/scale/RowScaler.h"

#include "platform/files/ExecutablePath.h"
#include "platform/modules/Module.h"
#include "platform/scale/ScaleModule.h"

#include <mutex>

// Present only in a program that links the module's code in (tests); the program itself
// loads the module.
extern "C" bool KinoloomScaler(unsigned interface, size_t opsSize, ScaleModuleOps* ops)
    __attribute__((weak));

namespace {

// A null ops.create marks the scaler as unavailable, and error then holds the reason to show.
struct LoadedScaler {
    ScaleModuleOps ops;
    std::string error;
};

// The static is initialised once, even when several threads arrive together. A failed load is kept
// too, so it is not tried again in this process.
const LoadedScaler& loadedScaler() {
    static const LoadedScaler loaded = [] {
        LoadedScaler scaler;
        ScaleModuleEntryFunction* entry = KinoloomScaler;
        // A weak symbol that nothing defines has a null address; only then is the module loaded
        // from the program's own directory.
        if (entry == nullptr) {
            PathParts parts = SplitPath(GetModuleFileName());
            const std::string path = parts.drive + parts.directory + kScaleModuleFile;
            const ModuleSymbol symbol = LoadModuleSymbol(path, kScaleModuleEntry);
            entry = reinterpret_cast<ScaleModuleEntryFunction*>(symbol.address);
            scaler.error = symbol.error;
        }
        // The entry receives the interface number and the table's size and may refuse them.
        // Clearing the table then keeps Make from using anything already written to it.
        if (entry != nullptr && !entry(kScaleModuleInterface, sizeof(ScaleModuleOps), &scaler.ops)) {
            scaler.ops = {};
            scaler.error = "the scaler module is of another build";
        }
        return scaler;
    }();
    return loaded;
}

} // namespace

// Owns the module's scaler object and frees it through the same table that created it. The null
// check covers a failed create in Make.
struct RowScaler::Context {
    const ScaleModuleOps* ops = nullptr;
    void* scaler = nullptr;
    ~Context() {
        if (scaler != nullptr) {
            ops->destroy(scaler);
        }
    }
};

RowScaler::RowScaler(std::unique_ptr<Context> context, ScaleSize from, ScaleSize to,
                     PixelRows destination)
    : context_(std::move(context)), from_(from), to_(to), destination_(destination) {}

// Defaulted here, where Context is complete, because unique_ptr needs its destructor.
RowScaler::RowScaler(RowScaler&&) noexcept = default;
RowScaler& RowScaler::operator=(RowScaler&&) noexcept = default;
RowScaler::~RowScaler() = default;

std::optional<RowScaler> RowScaler::Make(ScaleSize from, ScaleSize to, PixelRows destination) {
    const LoadedScaler& loaded = loadedScaler();
    if (loaded.ops.create == nullptr || destination.topRow == nullptr) {
        return std::nullopt;
    }
    auto context = std::make_unique<Context>();
    context->ops = &loaded.ops;
    context->scaler = loaded.ops.create(from.width, from.height, to.width, to.height);
    if (context->scaler == nullptr) {
        return std::nullopt;
    }
    return RowScaler(std::move(context), from, to, destination);
}

// Rows arrive in order, and rowsIn_ tells the module where this batch starts. Comparing count with
// the rows still missing avoids a sum that could overflow: with height 10 and 8 rows in, a count
// of 3 exceeds 2 and is refused. A moved-from scaler has no context and refuses as well.
bool RowScaler::Feed(const uint8_t* first, ptrdiff_t step, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (context_ == nullptr || count > from_.height - rowsIn_) {
        return false;
    }
    const int written = context_->ops->feed(context_->scaler, first, step, rowsIn_, count,
                                            destination_.topRow, destination_.step);
    // A negative result is a failure and leaves both counters as they were.
    if (written < 0) {
        return false;
    }
    rowsIn_ += count;
    rowsOut_ += static_cast<uint32_t>(written);
    return true;
}

std::string ScalerUnavailable() {
    return loadedScaler().ops.create != nullptr ? std::string() : loadedScaler().error;
}

// Feeds the whole source as one batch; success also needs finished() to hold afterwards.
bool ScaleRows(const uint8_t* sourceTop, ptrdiff_t sourceStep, ScaleSize from,
               PixelRows destination, ScaleSize to) {
    std::optional<RowScaler> scaler = RowScaler::Make(from, to, destination);
    return scaler && scaler->Feed(sourceTop, sourceStep, from.height) && scaler->finished();
}
