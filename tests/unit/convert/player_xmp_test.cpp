// Every player module the tests make, as Debian's libxmp reads it: a
// ProTracker "M.K." module of four channels, the image's patterns in turn,
// every cell's note and sample as the image holds them and no effect, and
// each sample's name, volume, finetune and data where its header says.
// libxmp refuses an "M.K." module for one finetune byte above 15 or volume
// above 64, and a loop length of 0 makes it a ProTracker clone's. Built
// with libxmp where it is installed; a test-only dependency, as libopenmpt.

#include <gtest/gtest.h>

#if defined(ZRVN_HAVE_XMP)
#include <xmp.h>

#include "libxmp_load.hpp"
#endif

#include <memory>
#include <string>

#include "page_player_module.hpp"
#include "test_support.hpp"

namespace zrvn::test {
namespace {

#if defined(ZRVN_HAVE_XMP)

// libxmp numbers C-1 of the untuned row, our note 1, as its note 49.
constexpr int kXmpNoteOffset = 48;

struct ContextCloser {
    void operator()(char* context) const { xmp_free_context(context); }
};

void expect_libxmp_hears_the_image(const PlayerModuleSource& source) {
    const auto [image, played, out, err] = page_player_module(source.file);
    const std::unique_ptr<char, ContextCloser> context(xmp_create_context());
    ASSERT_EQ(load_with_libxmp(context.get(), played.data(), static_cast<long>(played.size())), 0)
        << "libxmp refuses it";
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const xmp_module& module = *info.mod;
    // OpenMPT's where a sample is of 64 KiB or more, as ProTracker's are not.
    const std::string type = module.type;
    EXPECT_TRUE(type == "Protracker M.K." || type == "OpenMPT M.K.") << type;
    ASSERT_EQ(module.chn, 4);
    const int patterns = played[950];
    ASSERT_EQ(module.len, patterns);
    ASSERT_EQ(module.pat, patterns);
    for (int position = 0; position < patterns; ++position) {
        ASSERT_EQ(module.xxo[position], position);
    }
    for (int pattern = 0; pattern < patterns; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            const xmp_track& track = *module.xxt[module.xxp[pattern]->index[channel]];
            for (int row = 0; row < 64; ++row) {
                const auto at = static_cast<std::size_t>(image_offset_of(pattern, row, channel));
                const xmp_event& event = track.event[row];
                ASSERT_EQ(event.note, image[at] == 0 ? 0 : image[at] + kXmpNoteOffset)
                    << "pattern " << pattern << " row " << row << " channel " << channel;
                ASSERT_EQ(event.ins, image[at + 1] <= 31 ? image[at + 1] : 0);
                ASSERT_EQ(event.fxt | event.fxp | event.f2t | event.f2p | event.vol, 0);
            }
        }
    }
    ASSERT_EQ(module.ins, 31);
    const std::vector<std::string> names =
        source.sample_names.empty() ? sample_names_in(played, 31) : source.sample_names;
    std::size_t data = 1084 + 1024 * static_cast<std::size_t>(patterns);
    for (std::size_t sample = 0; sample < 31; ++sample) {
        SCOPED_TRACE("sample " + std::to_string(sample + 1));
        EXPECT_EQ(std::string(module.xxi[sample].name), names[sample]);
        const std::size_t header = 20 + 30 * sample;
        const auto length =
            static_cast<std::size_t>(2 * (played[header + 22] * 256 + played[header + 23]));
        const xmp_sample& read = module.xxs[sample];
        ASSERT_EQ(static_cast<std::size_t>(read.len), length);
        if (length == 0) {
            continue;
        }
        ASSERT_EQ(module.xxi[sample].nsm, 1);
        EXPECT_EQ(module.xxi[sample].sub[0].vol, played[header + 25]);
        EXPECT_EQ(module.xxi[sample].sub[0].fin,
                  static_cast<std::int8_t>(played[header + 24] << 4));
        // What plays: libxmp fills a looped sample's bytes past the loop.
        const auto heard =
            static_cast<std::size_t>((read.flg & XMP_SAMPLE_LOOP) != 0 ? read.lpe : read.len);
        ASSERT_LE(data + heard, played.size());
        EXPECT_EQ(Bytes(read.data, read.data + heard),
                  Bytes(played.begin() + static_cast<long>(data),
                        played.begin() + static_cast<long>(data + heard)));
        data += length;
    }
}

#endif

TEST(PlayerModuleXmpTest, LibxmpHearsWhatTheImageHolds) {
#if defined(ZRVN_HAVE_XMP)
    for (const PlayerModuleSource& source : player_module_sources()) {
        SCOPED_TRACE(source.name);
        expect_libxmp_hears_the_image(source);
    }
#else
    GTEST_SKIP() << "libxmp not found (Debian: libxmp-dev): NAME.sav.mod is not read by it";
#endif
}

}  // namespace
}  // namespace zrvn::test
