#include "conversion_run.hpp"

#include <sys/stat.h>

#include <optional>

#include "image_file.hpp"
#include "module_format.hpp"
#include "module_reader.hpp"
#include "pattern_conversion.hpp"
#include "save_image.hpp"
#include "zrvn_version.hpp"

namespace zrvn {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = -1;

constexpr const char* kUsageTitle = "\n\nZorvane %s\n";
constexpr const char* kUsage =
    "---------------\n\n"
    "Usage: zrvn.exe <filename>\n";
constexpr const char* kInputFileLine = "\n\nInput file: %s\n";
constexpr const char* kOutputFileLine = "Output file: %s\n";
constexpr const char* kTooManyChannels = "Too many channels, converting 4 of %d.\n";
constexpr const char* kNotAModule = "%s is not a MOD module.\n";
constexpr const char* kCantOpenModule = "Can't open file %s\n";
constexpr const char* kCantOpenImage = "Unable to open %s for writing.\n";
constexpr const char* kImageIsModule = "Unable to open %s for writing: it is the input file.\n";
constexpr const char* kNoTuningData = "Couldn't find tuning data in %s";
constexpr const char* kNoPositionData = "Couldn't find Position data in %s";
constexpr const char* kNoPatternData = "Couldn't find Pattern data in %s";
constexpr const char* kCantReadModule = "Couldn't read %s\n";
constexpr const char* kCantWriteImage = "Unable to write %s.\n";
constexpr const char* kPatternsCreated = "\nPatterns created: %d\n";

constexpr const char* kModuleExtension = ".mod";
constexpr const char* kImageExtension = "sav";

// Closes its stream when the run leaves by any path.
class OwnedFile {
public:
    explicit OwnedFile(std::FILE* file) : file_(file) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    ~OwnedFile() { close(); }

    [[nodiscard]] std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    void close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

private:
    std::FILE* file_ = nullptr;
};

int fail(const char* message, const std::string& name) {
    std::printf(message, name.c_str());
    return kFailure;
}

// Opening a directory for reading succeeds on POSIX systems and every read
// then fails, which would pass for an empty module.
bool is_directory(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

// Steps after both files are open. The module is read before anything is
// written, and closed before the order lists are trimmed; the image is built
// in memory and goes to disk only once it is complete.
int convert(OwnedFile& module, ImageFile& image_file, const ModuleLayout& layout,
            const FileNames& names, SaveImage* finished_image) {
    const std::optional<int> finetune_row = read_finetune_row(module.get());
    if (!finetune_row) {
        return fail(kNoTuningData, names.input);
    }
    SaveImage image;
    write_image_head(image);
    const std::optional<int> highest_pattern = find_highest_pattern(module.get(), layout);
    if (!highest_pattern) {
        return fail(kNoPositionData, names.input);
    }
    if (!seek_pattern_data(module.get(), layout)) {
        return fail(kNoPatternData, names.input);
    }
    PatternGrid notes{};
    PatternGrid samples{};
    fill_pattern_grids(module.get(), layout, *finetune_row, *highest_pattern, notes, samples);
    // The end of the file reads as -1 and is no error; a failed read is.
    if (std::ferror(module.get()) != 0) {
        return fail(kCantReadModule, names.input);
    }
    emit_pattern_grids(image, notes, samples);
    write_trailer(image);
    module.close();
    trim_order_lists(image, *highest_pattern);
    if (finished_image != nullptr) {
        *finished_image = image;
    } else if (!image_file.commit(image.bytes.data(), image.bytes.size())) {
        return fail(kCantWriteImage, names.output);
    }
    std::printf(kPatternsCreated, kOrderListCount * *highest_pattern + kOrderListCount);
    return kSuccess;
}

}  // namespace

FileNames derive_file_names(const std::string& argument) {
    const std::string::size_type last_dot = argument.rfind('.');
    if (last_dot == std::string::npos) {
        return FileNames{argument + kModuleExtension, argument + "." + kImageExtension};
    }
    return FileNames{argument, argument.substr(0, last_dot + 1) + kImageExtension};
}

int run_conversion(int argument_count, const char* const* arguments, const RunSeams& seams) {
    if (argument_count != 1) {
        std::printf(kUsageTitle, kVersion);
        std::fputs(kUsage, stdout);
        return kFailure;
    }
    const FileNames names = derive_file_names(arguments[0]);
    std::printf(kInputFileLine, names.input.c_str());
    std::printf(kOutputFileLine, names.output.c_str());
    // Opening a pipe waits for its other end: the names must be on the
    // console before, also when it is a pipe itself.
    std::fflush(stdout);

    // Declared in this order so that every exit closes the module first.
    ImageFile image_file;
    OwnedFile module(seams.open_module(names.input.c_str(), "rb"));
    if (!module || is_directory(module.get())) {
        return fail(kCantOpenModule, names.input);
    }
    if (designates_same_file(module.get(), names.output)) {
        return fail(kImageIsModule, names.output);
    }
    const ModuleIdentity identity = identify_module_stream(module.get());
    if (identity.kind == ModuleKind::foreign) {
        return fail(kNotAModule, names.input);
    }
    if (identity.layout.channels > kChannels) {
        std::printf(kTooManyChannels, identity.layout.channels);
        std::fflush(stdout);
    }
    if (seams.finished_image == nullptr && !image_file.open(names.output)) {
        return fail(kCantOpenImage, names.output);
    }
    return convert(module, image_file, identity.layout, names, seams.finished_image);
}

}  // namespace zrvn
