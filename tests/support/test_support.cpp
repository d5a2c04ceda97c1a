#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "image/save_image.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zrvn::test {

namespace fs = std::filesystem;

fs::path build_path(const char* path) {
#if defined(_WIN32)
    std::wstring module(32768, L'\0');
    module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
    return fs::path(module).parent_path() / fs::u8path(path);
#else
    return fs::u8path(path);
#endif
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

#if defined(__GLIBC__)

namespace {

FakeModule g_fake_module;

ssize_t fake_read(void* cookie, char* buffer, size_t size) {
    auto* module = static_cast<FakeModule*>(cookie);
    if (module->failing_reads ||
        (module->failing_reads_from >= 0 && module->position >= module->failing_reads_from)) {
        errno = module->read_error;
        return -1;
    }
    // One byte a call keeps the stream's buffer from hiding a placing.
    if (size == 0 || module->position >= static_cast<long>(module->bytes.size())) {
        return 0;
    }
    buffer[0] = static_cast<char>(module->bytes[static_cast<std::size_t>(module->position++)]);
    return 1;
}

int fake_seek(void* cookie, off64_t* offset, int whence) {
    auto* module = static_cast<FakeModule*>(cookie);
    long target = static_cast<long>(*offset);
    if (whence == SEEK_CUR) {
        target += module->position;
    } else if (whence == SEEK_END) {
        target += static_cast<long>(module->bytes.size());
    }
    // The stream also asks where it is, by a relative placing of 0: that is
    // never refused.
    const bool asks_position = whence == SEEK_CUR && *offset == 0;
    if (target < 0 || module->unplaceable || (!asks_position && target == module->refused_offset)) {
        errno = ESPIPE;  // as a pipe answers
        return -1;
    }
    module->position = target;
    *offset = target;
    return 0;
}

int fake_close(void* cookie) {
    static_cast<FakeModule*>(cookie)->closed = true;
    return 0;
}

}  // namespace

FakeModule& fake_module() {
    return g_fake_module;
}

std::FILE* fake_module_opener(const char* name, const char* mode) {
    if (g_fake_module.name != name) {
        errno = ENOENT;
        return nullptr;
    }
    g_fake_module.position = 0;
    g_fake_module.closed = false;
    return fopencookie(&g_fake_module, mode, {fake_read, nullptr, fake_seek, fake_close});
}

#endif

ScratchDirectory::ScratchDirectory() : previous_(fs::current_path()) {
    // Tests run as parallel processes: the name must not depend on a counter.
    std::random_device entropy;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::absolute(fs::temp_directory_path() /
                         ("zrvn-test-" + std::to_string(stamp) + "-" + std::to_string(entropy())));
    fs::create_directories(path_);
    fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

constexpr std::size_t kFinetuneByte = 44;
constexpr std::size_t kSignature = 1080;

void place_bytes(Bytes& image, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset));
}

}  // namespace

TestModule::TestModule(int patterns, int channels, bool split, std::size_t order_table,
                       std::size_t pattern_data)
    : channels_(channels),
      split_(split),
      order_table_(order_table),
      pattern_data_(pattern_data),
      bytes_(pattern_data + static_cast<std::size_t>(256 * channels * patterns), 0) {}

TestModule::TestModule(int patterns) : TestModule(patterns, 4, false, 952, 1084) {
    place(kSignature, "M.K.");
}

TestModule TestModule::with_signature(const std::string& signature, int channels, int patterns,
                                      bool split) {
    // Digital Tracker's patterns follow four bytes after its signature.
    const bool digital_tracker = signature.compare(0, 3, "FA0") == 0;
    TestModule module(patterns, channels, split, 952, digital_tracker ? 1088 : 1084);
    module.place(kSignature, signature);
    if (digital_tracker) {
        module.place(1084, std::string("\0\x40\0\0", 4));
    }
    return module;
}

TestModule TestModule::soundtracker(int patterns) {
    TestModule module(patterns, 4, false, 472, 600);
    module.place(0, "soundtracker song");
    // Sample 1: 4096 words at volume 64; song length 1.
    module.bytes_[20 + 22] = 0x10;
    module.bytes_[20 + 25] = 64;
    module.bytes_[470] = 1;
    return module;
}

TestModule TestModule::mods_grave(int patterns) {
    TestModule module(patterns, 8, false, 952, 1084);
    module.place(kSignature, "M.K.");
    for (int position = 0; position < patterns; ++position) {
        module.order(position, static_cast<std::uint8_t>(position));
    }
    module.bytes_[20 + 23] = 8;  // 8 words
    module.bytes_[20 + 25] = 64;
    module.bytes_.resize(module.bytes_.size() + 16, 0x40);
    return module;
}

std::size_t TestModule::cell_offset(int pattern, int row, int channel) const {
    const auto p = static_cast<std::size_t>(pattern);
    const auto r = static_cast<std::size_t>(row);
    const auto ch = static_cast<std::size_t>(channel);
    if (split_) {
        // Block 2p holds channels 1-4, block 2p + 1 channels 5-8.
        return pattern_data_ + 1024 * (2 * p + ch / 4) + 16 * r + 4 * (ch % 4);
    }
    const auto c = static_cast<std::size_t>(channels_);
    return pattern_data_ + 256 * c * p + 4 * c * r + 4 * ch;
}

TestModule& TestModule::finetune(std::uint8_t value) {
    bytes_.at(kFinetuneByte) = value;
    return *this;
}

TestModule& TestModule::order(int position, std::uint8_t pattern) {
    bytes_.at(order_table_ + static_cast<std::size_t>(position)) = pattern;
    return *this;
}

TestModule& TestModule::cell(int pattern, int row, int channel, std::uint8_t b0, std::uint8_t b1,
                             std::uint8_t b2, std::uint8_t b3) {
    const std::size_t at = cell_offset(pattern, row, channel);
    bytes_.at(at) = b0;
    bytes_.at(at + 1) = b1;
    bytes_.at(at + 2) = b2;
    bytes_.at(at + 3) = b3;
    return *this;
}

TestModule& TestModule::note(int pattern, int row, int channel, int period, int sample) {
    // Effect A (volume slide), parameter 0x0F: neither may reach the image.
    return cell(pattern, row, channel, static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)),
                static_cast<std::uint8_t>(period & 0xFF),
                static_cast<std::uint8_t>(((sample & 0x0F) << 4) | 0x0A), 0x0F);
}

TestModule& TestModule::place(std::size_t offset, const std::string& text) {
    if (bytes_.size() < offset + text.size()) {
        bytes_.resize(offset + text.size(), 0);
    }
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<long>(offset));
    return *this;
}

TestModule& TestModule::truncate(std::size_t size) {
    bytes_.resize(size);
    return *this;
}

namespace {

void append_chunk(Bytes& file, const std::string& name, const Bytes& data, bool first) {
    // A chunk's size counts its own header, the first one's also "MODL".
    const std::size_t size = 8 + data.size() + (first ? 4 : 0);
    file.insert(file.end(), name.begin(), name.end());
    for (const int shift : {24, 16, 8, 0}) {
        file.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    file.insert(file.end(), data.begin(), data.end());
}

}  // namespace

Bytes protracker36_wrapper(const Bytes& module, bool with_module_chunk) {
    Bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'M', 'O', 'D', 'L'};
    append_chunk(file, "VERS", Bytes{'P', 'T', '3', '.', '6', '0', 0, 0, 0, 0}, true);
    append_chunk(file, "INFO", Bytes(56, 0x20), false);
    append_chunk(file, with_module_chunk ? "PTDT" : "CMNT", module, false);
    const std::size_t form_size = file.size() - 8;
    for (std::size_t i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<std::uint8_t>(form_size >> (24 - 8 * i));
    }
    return file;
}

void put_16(Bytes& bytes, std::size_t offset, unsigned value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value);
}

void put_32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    put_16(bytes, offset, value >> 16);
    put_16(bytes, offset + 2, value & 0xFFFF);
}

Bytes expected_image_head() {
    Bytes head(1152, 0);
    place_bytes(head, 0x00, {0x06, 0x77, 0xA5, 0x00, 0x43, 0x2E, 0x4D, 0x2E});
    place_bytes(head, 0x10, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    place_bytes(head, 0x18, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    place_bytes(head, 0x100,
                {0x01, 0x05, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1D,  //
                 0x21, 0x25, 0x29, 0x2D, 0x31, 0xFF, 0x00, 0x00});
    place_bytes(head, 0x140,
                {0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E,  //
                 0x22, 0x26, 0x2A, 0x2E, 0x32, 0x00, 0x00, 0x00});
    place_bytes(head, 0x180,
                {0x03, 0x07, 0x0B, 0x0F, 0x13, 0x17, 0x1B, 0x1F,  //
                 0x23, 0x27, 0x2B, 0x2F, 0x33, 0x00, 0x00, 0x00});
    place_bytes(head, 0x1C0,
                {0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20,  //
                 0x24, 0x28, 0x2C, 0x30, 0x34, 0x00, 0x00, 0x00});
    place_bytes(head, 0x200, {0x00, 0x40, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00});
    place_bytes(head, 0x208, {0x00, 0x40, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00});
    place_bytes(head, 0x210, {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00});
    place_bytes(head, 0x218, {0x42, 0xFD, 0xF7, 0x40, 0x00, 0x00, 0x00, 0x00});
    place_bytes(head, 0x300, {0x00, 0x80, 0x00});
    return head;
}

Bytes expected_finished_head(int highest) {
    Bytes head = expected_image_head();
    const auto last_used = static_cast<std::size_t>(highest);
    for (std::size_t list = 1; list <= 4; ++list) {
        for (std::size_t entry = 0; entry < 14; ++entry) {
            const bool marker = list == 1 && entry == last_used + 1;
            head[192 + 64 * list + entry] =
                static_cast<std::uint8_t>(entry <= last_used ? 4 * entry + list
                                          : marker           ? 0xFF
                                                             : 0);
        }
    }
    return head;
}

Bytes previous_image() {
    Bytes bytes(8192);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

std::string reason_line(const std::string& name, int error) {
    return "zrvn: " + name + ": " + std::strerror(error) + "\n";
}

std::string names_printed(const std::string& input, const std::string& output) {
    return "\n\nInput file: " + input + "\nOutput file: " + output + "\n";
}

std::size_t image_offset_of(int pattern, int row, int channel) {
    return static_cast<std::size_t>(channel_pattern_row_offset(pattern, channel, row));
}

ModuleBytes view_of(const Bytes& bytes) {
    return ModuleBytes{bytes.data(), bytes.size()};
}

}  // namespace zrvn::test
