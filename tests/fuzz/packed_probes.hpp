#pragma once
// The fuzz oracle's probes of the packed MOD formats without a signature,
// each the format's test written again from its facts, apart from the
// converter's: d and n are the file's bytes.

#include <cstddef>
#include <cstdint>

#include "oracle_bytes.hpp"

namespace zrvn::test {

bool is_xann(const std::uint8_t* d, std::size_t n);
bool is_digital_illusions(const std::uint8_t* d, std::size_t n);
bool is_eureka(const std::uint8_t* d, std::size_t n);
bool is_the_player4(const std::uint8_t* d, std::size_t n);
bool is_propacker21(const std::uint8_t* d, std::size_t n);
bool is_propacker30(const std::uint8_t* d, std::size_t n);
bool is_propacker10(const std::uint8_t* d, std::size_t n);
bool is_the_player50a(const std::uint8_t* d, std::size_t n);
bool is_the_player60a(const std::uint8_t* d, std::size_t n);
bool is_the_player61a(const std::uint8_t* d, std::size_t n);
bool is_module_protector_no_id(const std::uint8_t* d, std::size_t n);
bool is_noisepacker2(const std::uint8_t* d, std::size_t n);
bool is_noisepacker1(const std::uint8_t* d, std::size_t n);
bool is_noisepacker3(const std::uint8_t* d, std::size_t n);
bool is_zen(const std::uint8_t* d, std::size_t n);
bool is_unic_tracker2(const std::uint8_t* d, std::size_t n);
bool is_heatseeker(const std::uint8_t* d, std::size_t n);
bool is_the_dark_demon(const std::uint8_t* d, std::size_t n);
bool is_startrekker_packer(const std::uint8_t* d, std::size_t n);
bool is_game_music_creator(const std::uint8_t* d, std::size_t n);
bool is_titanics(const std::uint8_t* d, std::size_t n);

}  // namespace zrvn::test
