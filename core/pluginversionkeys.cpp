/*
 * Holds the constant table that ties settings.ini version keys to the PeskSettings fields they
 * fill and to the passes that use them. A loop walks it through begin() and end(), skips the rows
 * for which usedBy() is false for its pass, and reaches the field through the member pointer.
 * PluginVersionKeys has no data of its own, so a temporary one is enough: the pointers lead into
 * the static table.
 */
#include "pluginversionkeys.h"

#include <iterator>

namespace {

// The uses are bits: 1 | 2 gives 3, and usedBy() finds either one in it with &.
constexpr int kBoth = PluginVersionKey::ReadByUpdateCheck | PluginVersionKey::ZeroedByGenerationSwitch;
constexpr int kRead = PluginVersionKey::ReadByUpdateCheck;
constexpr int kZeroed = PluginVersionKey::ZeroedByGenerationSwitch;

// The uses differ on purpose of the pass: version3dsPlugins, versionCinema4d21 and
// versionCinema4dPlugins are read but keep their value when the generation changes, while
// versionBlender30 is zeroed but not read. A field without a row, such as versionHostsetter, is
// untouched by loops over this table.
const PluginVersionKey kKeys[] = {
    {"plugins/version3ds", &PeskSettings::version3ds, kBoth},
    {"plugins/version3dsPlugins", &PeskSettings::version3dsPlugins, kRead},
    {"plugins/versionBlender", &PeskSettings::versionBlender, kBoth},
    {"plugins/versionBlender28", &PeskSettings::versionBlender28, kBoth},
    {"plugins/versionBlender30", &PeskSettings::versionBlender30, kZeroed},
    {"plugins/versionCinema4d", &PeskSettings::versionCinema4d, kBoth},
    {"plugins/versionCinema4d14", &PeskSettings::versionCinema4d14, kBoth},
    {"plugins/versionCinema4d21", &PeskSettings::versionCinema4d21, kRead},
    {"plugins/versionCinema4dPlugins", &PeskSettings::versionCinema4dPlugins, kRead},
    {"plugins/versionLightwave", &PeskSettings::versionLightwave, kBoth},
    {"plugins/versionMaxwell", &PeskSettings::versionMaxwell, kBoth},
    {"plugins/versionMaya", &PeskSettings::versionMaya, kBoth},
    {"plugins/versionModo", &PeskSettings::versionModo, kBoth},
    {"plugins/versionXSI", &PeskSettings::versionXSI, kBoth},
    {"plugins/versionMentalray", &PeskSettings::versionMentalray, kBoth},
    {"plugins/versionVray", &PeskSettings::versionVray, kBoth},
    {"plugins/versionArnold", &PeskSettings::versionArnold, kBoth},
    {"plugins/versionOctane", &PeskSettings::versionOctane, kBoth},
    {"plugins/versionKeyshot", &PeskSettings::versionKeyshot, kBoth},
    {"plugins/versionRenderman", &PeskSettings::versionRenderman, kBoth},
    {"plugins/versionRhino", &PeskSettings::versionRhino, kBoth},
    {"plugins/versionRevit", &PeskSettings::versionRevit, kBoth},
    {"plugins/versionHoudini", &PeskSettings::versionHoudini, kBoth},
    {"plugins/versionSketchup", &PeskSettings::versionSketchup, kBoth},
    {"plugins/versionClarisse", &PeskSettings::versionClarisse, kBoth},
    {"plugins/versionRedshift", &PeskSettings::versionRedshift, kBoth},
};

} // namespace

const PluginVersionKey *PluginVersionKeys::begin() const
{
    return std::begin(kKeys);
}

const PluginVersionKey *PluginVersionKeys::end() const
{
    // One past the last row, taken from the array's size, so an added row joins the loops by
    // itself.
    return std::end(kKeys);
}
