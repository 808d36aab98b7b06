#pragma once
// Word starts of compound names (open, chat, git, dock, ...). A heard word that is a plain form
// of a head (the head, or it plus s, ed, ing, er, ers) is never fuzzily turned into a longer
// term that begins with that head: "dockers" stays, although close to "docker".

#include <cstdint>
#include <string_view>

namespace vo {

// Bit i stands for the i-th head of the table. Arguments are ASCII lower-cased.
// Heads of which `lowered_word` is one of the six forms.
std::uint32_t heads_formed_by(std::string_view lowered_word);
// Heads that `lowered_term` begins with and is longer than.
std::uint32_t heads_extended_by(std::string_view lowered_term);

}  // namespace vo
