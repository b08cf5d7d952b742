// Z38.INI: the settings file beside the program, read when the main window
// is created and written when it is destroyed. Names are spelled as the
// existing files hold them (Diponibilizacao included).
#pragma once

#include <cstdint>
#include <string_view>

namespace z38::configuracao {

inline constexpr std::string_view arquivo = "Z38.INI";
inline constexpr std::string_view secao = "CFG";

inline constexpr std::string_view serial = "Serial";
inline constexpr std::string_view baudRate = "BaudRate";
inline constexpr std::string_view paridade = "Paridade";
inline constexpr std::string_view dataBits = "DataBits";
inline constexpr std::string_view diponibilizacao = "Diponibilizacao";
inline constexpr std::string_view minimizado = "Minimizado";
inline constexpr std::string_view dirPeso = "DirPeso";
inline constexpr std::string_view continuo = "Continuo";

// The integer defaults equal the indices the option groups start with, so a
// missing key leaves its group as it starts.
inline constexpr int32_t serialPadrao = 0;
inline constexpr int32_t baudRatePadrao = 0;
inline constexpr int32_t paridadePadrao = 2;
inline constexpr int32_t dataBitsPadrao = 0;
inline constexpr int32_t diponibilizacaoPadrao = 0;

}  // namespace z38::configuracao
