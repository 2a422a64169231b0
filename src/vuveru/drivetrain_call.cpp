/*
 * Writes a car's drivetrain as a block of engine script and places it in the script text. Rows of
 * the parameter table become "name: value" texts through entryValue and dtParam::expr, are grouped
 * by section, and are then laid out in a fixed nesting together with the gear ratios. The engine's
 * torque has to be known first, because a clutch without a stored strength is sized from it. The
 * overloads that take a parsed script work out such figures from the car and share the same code.
 */
#include "vuveru/drivetrain_call.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <vector>

#include "parts/drivetrain_block.h"
#include "vuveru/car_spec.h"
#include "vuveru/drivetrain_params.h"
#include "vuveru/geometry.h"
#include "vuveru/format_number.h"
#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

// Script units the simulator's drivetrain units instance provides.
bool scriptUnit(std::string_view unit) {
    static constexpr std::string_view units[] = {"kg", "lb", "mph", "rpm", "sec", "foot", "inch", "lb_ft", "psi_lbf"};
    return std::find(std::begin(units), std::end(units), unit) != std::end(units);
}

// An unknown name gives 1, so dividing by it leaves the value as it was.
double unitOf(std::string_view name) {
    const auto& table = unitTable();
    auto it = table.find(name);
    return it == table.end() ? 1 : it->second;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The value text of one parameter row, or nothing when the row is left out.
std::optional<std::string> entryValue(const dtParam& row, const DrivetrainSpec& d, double torqueLbFt) {
    const std::string& key = row.key;
    if (!row.choices.empty()) {
        // A text stored on the car is written even when it equals the default; d.String is asked
        // only when none is stored or the stored one is empty.
        if (auto it = d.Strings.find(key); it != d.Strings.end() && !it->second.empty()) return quote(it->second);
        std::string text = d.String(key);
        // Race logic is the simulator's own default; only the player's choice of it is written.
        if (key == "gearbox/shift_logic" && text == "race") return std::nullopt;
        return quote(text);
    }
    std::optional<double> n;
    if (key == "drivetrain/rear_gear") {
        n = d.Value(key);
    } else if (key == "converter/stall_torque") {
        // 0 leaves it to the simulator, which rates the converter at this engine's torque.
        n = d.value(key);
        if (!n || *n == 0) return std::nullopt;
    } else if (key == "clutch/torque") {
        // A strength stored on the car is kept even if it is below what the engine needs.
        if (auto it = d.Values.find(key); it != d.Values.end()) {
            n = it->second;
        } else {
            // A clutch weaker than the engine only slips, so it grows to suit it.
            double factor = d.Type() == "clutchless" ? 2.0 : 1.4;
            // Rounded to the nearest 10: at 500 lb-ft a manual needs 1.4 * 500 = 700 and a
            // clutchless box 1000. The larger of this and d.value's figure is written, so 600
            // becomes 700 for the manual.
            double need = std::round(factor * torqueLbFt / 10) * 10;
            n = std::max(d.value(key).value_or(0), need);
        }
    } else {
        n = d.value(key);
    }
    if (!n) return std::nullopt;
    return row.expr(*n);
}

}  // namespace

std::string num(double x) {
    double r = std::round(x * 1e6) / 1e6;
    // The largest double takes 309 digits in fixed notation, so 400 leaves room and to_chars can't
    // run out.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
    return s;
}

std::string dtParam::expr(double v) const {
    if (isBool) return v != 0 ? "true" : "false";
    // A scale of 0 means no scaling. With 0.01, 52 becomes 0.52, and the rounding in num removes
    // any tiny binary residue of the product.
    if (scale != 0) v *= scale;
    // A unit outside the list in scriptUnit, such as kg*m2, is dropped and the bare number is
    // written.
    if (scriptUnit(unit)) return num(v) + " * dt_units." + unit;
    return num(v);
}

bool boostedEngine(const Script& sc, std::string_view inductionKind) {
    if (inductionKind == "none") return false;
    if (!inductionKind.empty()) return true;
    return std::any_of(sc.Calls.begin(), sc.Calls.end(), [](const Call& c) {
        return c.Method && (c.Callee == "add_supercharger" || c.Callee == "add_turbocharger");
    });
}

double engineTorque(const DrivetrainSpec* d, std::optional<double> displacementM3, bool boosted) {
    // A measured torque is returned as it is, without the boost factor or the rounding below.
    if (d && d->MeasuredTorque > 0) return d->MeasuredTorque;
    double torque = 450;
    // 350 cubic inches gives 1.15 * 350 = 402.5, rounded below to 400; boosted it is 684.25,
    // rounded to 680.
    if (displacementM3 && *displacementM3 > 0) torque = 1.15 * *displacementM3 / unitOf("cubic_inches");
    if (boosted) torque *= 1.7;
    return std::max(100.0, std::round(torque / 10) * 10);
}

double Redline(double redline) {
    // Written as a negated test so that NaN also gives 6000.
    if (!(redline > 0)) return 6000;
    return std::round(redline / unitOf("rpm"));
}

std::string DrivetrainCall(const DrivetrainSpec* d, double torqueLbFt) {
    if (!d) return {};
    const std::string kind = d->Type();
    std::map<std::string, std::vector<std::string>, std::less<>> sections;
    for (const dtParam& row : dtParams()) {
        std::string_view section = row.section();
        // The game's own fuel, cooling and oil models read these; the simulator does not.
        if (section == "fuel" || section == "cooling" || section == "oil") continue;
        if (auto v = entryValue(row, *d, torqueLbFt))
            sections[std::string(section)].push_back(fmt::format("{}: {}", row.arg(), *v));
    }
    auto entries = [&](std::string_view section) -> std::vector<std::string> {
        auto it = sections.find(section);
        return it == sections.end() ? std::vector<std::string>{} : it->second;
    };

    std::string out = "\n// Drivetrain added by the Tarvex garage (see DRIVETRAIN.txt).\n";
    out += "units dt_units()\n";
    out += "set_drivetrain(\n    drivetrain(\n";
    std::vector<std::string> car = entries("car");
    // Suspension settings are arguments of car() in the script, so they follow the car's own in
    // one list.
    for (auto& e : entries("suspension")) car.push_back(std::move(e));
    out += "        car: car(" + joined(car, ", ") + "),\n";
    out += "        tires: tires(" + joined(entries("tires"), ", ") + "),\n";
    std::vector<std::string> gearbox = entries("gearbox");
    // auto_shift is not a row of the parameter table, so it is added by hand, for gearboxes other
    // than manual.
    if (kind != "manual") gearbox.push_back(std::string("auto_shift: ") + (d->AutoShiftOn() ? "true" : "false"));
    out += "        gearbox: gearbox(" + joined(gearbox, ", ") + ")";
    const std::vector<double> ratios = d->Ratios();
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        std::vector<std::string> gear = {num(ratios[i])};
        // Top gear is never shifted out of.
        if (i + 1 < ratios.size()) {
            // ShiftRPM may be shorter than the list of ratios; a missing or zero entry leaves the
            // argument out.
            if (i < d->ShiftRPM.size() && d->ShiftRPM[i] > 0)
                gear.push_back("shift_rpm: " + num(d->ShiftRPM[i]) + " * dt_units.rpm");
            // Timer keys count gears from 1, while i counts from 0.
            if (auto t = d->value(shiftTimerKey(int(i) + 1)); t && *t > 0)
                gear.push_back("shift_timer: " + num(*t) + " * dt_units.sec");
        }
        out += "\n            .gear(" + joined(gear, ", ") + ")";
    }
    out += ",\n";
    if (kind == "automatic")
        out += "        converter: torque_converter(" + joined(entries("converter"), ", ") + "),\n";
    else
        out += "        clutch: clutch(" + joined(entries("clutch"), ", ") + "),\n";
    // The two closing brackets end drivetrain( and set_drivetrain(, opened at the top of the
    // block.
    out += "        " + joined(entries("drivetrain"), ",\n        ") + "))\n";
    return out;
}

Result<std::string> applyDrivetrain(std::string_view src, const DrivetrainSpec* d, double torqueLbFt) {
    if (!d) return std::string(src);
    return parts::ApplyDrivetrain(src, DrivetrainCall(d, torqueLbFt));
}

double engineTorque(const Script& sc, const CarSpec& car) {
    geometry g(sc, car);
    std::optional<double> displacement;
    // Geometry that can't be worked out leaves the displacement empty, and the torque then starts
    // from 450 unless the car has a measured one.
    if (g.ok) displacement = g.displacement();
    const DrivetrainSpec* d = car.Drivetrain ? &*car.Drivetrain : nullptr;
    return engineTorque(d, displacement, boostedEngine(sc, car.Induction));
}

double Redline(const Script& sc, const CarSpec& car) { return Redline(geometry(sc, car).redline); }

std::string DrivetrainCall(const Script& sc, const CarSpec& car) {
    if (!car.Drivetrain) return {};
    return DrivetrainCall(&*car.Drivetrain, engineTorque(sc, car));
}

Result<std::string> applyDrivetrain(const Script& sc, std::string_view src, const CarSpec& car) {
    if (!car.Drivetrain) return std::string(src);
    return parts::ApplyDrivetrain(src, DrivetrainCall(sc, car));
}

std::string GearWords(int64_t gear) {
    static constexpr std::string_view words[] = {"first", "second", "third",   "fourth",
                                                 "fifth", "sixth",  "seventh", "eighth"};
    if (gear < 0) return "neutral";
    // Index 7 is "eighth"; past the list the number is one above the index, so 8 reads "gear 9".
    if (gear < int64_t(std::size(words))) return std::string(words[gear]);
    return fmt::format("gear {}", gear + 1);
}

std::string DrivetrainSummary(const DrivetrainSpec* d) {
    if (!d) return "No transmission yet: the engine is on a stand.";
    std::vector<std::string> gears;
    for (double r : d->Ratios()) gears.push_back(FormatNumber(r, 2));
    std::string out = fmt::format("{}, gears {}.", gearboxPreset(d->Gearbox).Name, joined(gears, ", "));
    if (d->Type() == "automatic")
        out += fmt::format(" {} stall converter.", FormatNumber(d->Value("converter/stall_speed").value_or(0), 0));
    out += fmt::format(" {:.2f} rear gear, {}, {} pounds.", d->Value("drivetrain/rear_gear").value_or(0),
                       tirePreset(d->Tires).Name, FormatNumber(d->Value("car/mass").value_or(0), 0));
    return out;
}

}  // namespace vuveru
