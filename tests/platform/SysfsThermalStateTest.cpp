#include "platform/SysfsThermalState.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

using framewell::platform::SysfsThermalState;
using framewell::platform::ThermalLevel;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

struct Trip {
    const char* type;
    int milliCelsius;
};

void writeZone(const QString& root, int index, int milliCelsius, const std::vector<Trip>& trips) {
    const QString zone = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(index);
    writeFileUnder(root, zone + QStringLiteral("temp"), QByteArray::number(milliCelsius) + '\n');
    for (std::size_t i = 0; i < trips.size(); ++i) {
        writeFileUnder(root, zone + QStringLiteral("trip_point_%1_type").arg(i), QByteArray(trips[i].type) + '\n');
        writeFileUnder(root, zone + QStringLiteral("trip_point_%1_temp").arg(i),
                       QByteArray::number(trips[i].milliCelsius) + '\n');
    }
}

const std::vector<Trip> laptopTrips = {{"active", 60'000}, {"passive", 85'000}, {"hot", 95'000}, {"critical", 105'000}};

}  // namespace

TEST(SysfsThermalState, ZoneTemperatureAgainstItsTripPoints) {
    struct Case {
        int milliCelsius;
        std::vector<Trip> trips;
        ThermalLevel level;
    };
    const Case cases[] = {
        {45'000, laptopTrips, ThermalLevel::nominal},
        {70'000, laptopTrips, ThermalLevel::nominal},  // the fan runs; nothing throttles
        {85'000, laptopTrips, ThermalLevel::fair},
        {96'000, laptopTrips, ThermalLevel::serious},
        {105'000, laptopTrips, ThermalLevel::critical},
        {99'000, {{"critical", 98'000}}, ThermalLevel::critical},
        {97'000, {{"critical", 98'000}}, ThermalLevel::nominal},
        // No usable trip points: the fixed temperatures apply.
        {79'000, {}, ThermalLevel::nominal},
        {80'000, {}, ThermalLevel::fair},
        {91'000, {{"passive", 0}}, ThermalLevel::serious},
        {100'000, {}, ThermalLevel::critical},
    };
    for (const Case& c : cases) {
        TempDir root;
        writeZone(root.path(), 0, c.milliCelsius, c.trips);
        EXPECT_EQ(SysfsThermalState(root.path()).current(), c.level) << c.milliCelsius;
    }
}

TEST(SysfsThermalState, HottestZoneWinsAndUnreadableZonesAreSkipped) {
    TempDir root;
    writeZone(root.path(), 0, 50'000, laptopTrips);
    writeZone(root.path(), 1, 96'000, laptopTrips);
    writeFileUnder(root.path(), QStringLiteral("sys/class/thermal/thermal_zone2/temp"), "not a number\n");
    writeFileUnder(root.path(), QStringLiteral("sys/class/thermal/cooling_device0/cur_state"), "200000\n");
    EXPECT_EQ(SysfsThermalState(root.path()).current(), ThermalLevel::serious);
}

TEST(SysfsThermalState, NoZonesIsNominal) {
    TempDir root;
    EXPECT_EQ(SysfsThermalState(root.path()).current(), ThermalLevel::nominal);
}
