#include "vuveru/catalog.h"

#include <map>
#include <utility>

namespace vuveru {

namespace {

// What merges into the body maps of the race cars.
// A 500-inch Pro Stock is geared to cross the line near its power peak, 10,500 RPM: its 36 in slicks
// grow to about 38 in at 200 mph, so it wants the 5.6 that a 33 in slick's 5.1 would be.
constexpr double kProStockGear = 5.6;
// A Pro Stock rolls on the same skinny front runners as a dragster: a 24 in tyre on a light
// spindle-mount wheel, not a street car's wheel, tyre and disc.
const valueMap proStockAero = {{"car/downforce_coefficient", 0.25}, {"car/rear_downforce_share", 65},
                               {"car/parachute_drag_area", 2.5},    {"car/front_tire_diameter", 24},
                               {"car/front_wheel_inertia", 0.4},    {"car/front_brake_torque", 2800},
                               {"car/rear_brake_torque", 2000}};
const valueMap proModAero = {{"car/downforce_coefficient", 0.4}, {"car/rear_downforce_share", 70},
                             {"car/parachute_drag_area", 3},     {"car/front_tire_diameter", 24},
                             {"car/front_brake_torque", 3000},   {"car/rear_brake_torque", 2200}};
const valueMap dragsterAero = {{"car/downforce_coefficient", 0.8}, {"car/rear_downforce_share", 75},
                               {"car/front_tire_diameter", 22},    {"car/front_wheel_inertia", 0.4},
                               {"car/front_brake_torque", 600},    {"car/rear_brake_torque", 2500}};
// A 500-inch Pro Stock's launch clutch has no timer to speak of: its counterweights grab as
// the square of the revs, a little under the engine's torque below its peak and over it
// above, so the clutch holds the engine near its torque peak and slips while the car gathers
// speed, and lets the crank fall no further than that as the gearbox catches it up.
const valueMap proStockClutch = {{"clutch/torque", 250},
                                 {"clutch/base_torque", 120},
                                 {"clutch/centrifugal_torque", 600},
                                 {"clutch/release_time", 3}};
// The Roots Pro Mod's the same way, for its eighteen hundred lb-ft: the weights hold the
// engine at about 7,250 RPM, under its limiter, where its torque is about what the slicks take
// in first; the timer only firms it up for the shifts.
const valueMap proModRootsClutch = {{"clutch/torque", 1200},
                                    {"clutch/base_torque", 300},
                                    {"clutch/centrifugal_torque", 1600},
                                    {"clutch/release_time", 1.5}};
// The alcohol dragster leaves on the alcohol and fuel classes' slick: the softest compound, run
// at a few psi on a national-event track, takes about 4 g at the hit with nearly all the car on
// the rears, so its grip is about 3.9 where a door car's slick is 3.3.
const valueMap topAlcoholTyres = {{"tires/grip", 3.9}};
// Its multi-disc clutch is let out at once and slips through most of first gear: a light base
// pressure, so the hit does not spin the tyres, and counterweights that grab as the square of
// the revs, about 1,200 lb-ft at 8,250 RPM and 1,800 at 10,000, so the engine is held near its
// torque peak, 7,500 to 8,800, instead of on the limiter; the timer adds pressure over four
// seconds as the car gathers speed, so the clutch locks late in first and holds second. The
// pack's discs, floaters and pressure ring soak up the slip's heat: about 14 kg of iron.
const valueMap topAlcoholClutch = {{"clutch/torque", 2000},
                                   {"clutch/base_torque", 300},
                                   {"clutch/centrifugal_torque", 1800},
                                   {"clutch/centrifugal_rpm", 10000},
                                   {"clutch/release_time", 4},
                                   {"clutch/mass", 14}};
// The nitrous Pro Mods' clutch: a light base pressure for the hit, the timer bringing the clamp
// to 2,800 lb-ft over three seconds, with the counterweights' 550 above the kit's 2,100 to 3,100
// lb-ft by the top gears; a harder clamp locks on the launch and pulls the revs under the kit's
// window.
const valueMap proModClutch = {{"clutch/torque", 2800},
                               {"clutch/base_torque", 450},
                               {"clutch/centrifugal_torque", 550},
                               {"clutch/release_time", 3}};
const valueMap chuteAndFrontTire = {{"car/parachute_drag_area", 2}, {"car/front_tire_diameter", 26}};
const valueMap dragsterChassis = {{"suspension/anti_squat", 100},
                                  {"suspension/rear_spring", 1000},
                                  {"suspension/rear_bump", 10},
                                  {"suspension/front_rebound", 4},
                                  {"suspension/wheelie_bar_length", 0}};
const valueMap gasserChassis = {{"suspension/anti_squat", 140}, {"suspension/front_rebound", 1},
                                {"suspension/front_travel", 8}, {"suspension/front_spring", 90},
                                {"car/cg_height", 30}};

struct bodyRow {
  double mass, rearWeight, cgHeight, wheelbase, frontalArea, drag;
};

struct modelRow {
  const char* name;
  const char* cls;
  const char* engine;
  const char* desc;
  const char* gearbox;
  const char* converter;
  const char* tires;
  double rearGear;
  bodyRow body;
  std::vector<valueMap> merges;  // merged into the body in this order
};

std::vector<modelRow> modelRows() {
  return {
      // 1
      {"1958 Bellmont Deluxe 283", "Street", "builtin:0-drag/starfire283.mr",
       "A big chrome-trimmed family sedan with the little Starfire 283 V8. Soft, floaty and slow, but it sounds sweet.",
       "th400", "street2200", "street", 3.36, {3750, 47, 22, 115, 2.3, 0.48}, {}},
      // 2
      {"1966 Marlin Coupe 289", "Street", "builtin:0-drag/frontier289_2bbl.mr",
       "A light sixties pony coupe with the two-barrel Frontier 289 V8 and a four-speed. Nimble and friendly, more about the sound than the clock.",
       "manual4", "", "street", 3.25, {3000, 46, 20, 108, 1.9, 0.45}, {}},
      // 3
      {"1979 Marlin Courier Hatch 302", "Street", "builtin:0-drag/frontier302_2bbl.mr",
       "A late-seventies hatchback with a smog-era two-barrel Frontier 302 and a three-speed automatic. Mild and easy to launch, a good car to learn the tree with.",
       "th400", "street2200", "street", 3.08, {3150, 45, 20, 100, 2, 0.44}, {}},
      // 4
      {"1984 Ardent Patrol Sedan 360", "Street", "builtin:0-drag/ridgeline360.mr",
       "An eighties police-package sedan with the Ridgeline 360 V8 and a column-shift automatic. Heavy but honest; it pulls hard once it is rolling.",
       "th400", "street2200", "street", 3.23, {3850, 45, 22, 113, 2.3, 0.44}, {}},
      // 5
      {"1987 Marlin Sprint LX 5.0", "Street", "builtin:0-drag/frontier50_ho.mr",
       "A boxy eighties notchback with the high-output Frontier 5.0 and a five-speed. Light and eager; it loves a quick shift into second.",
       "manual5", "", "street", 3.27, {3200, 45, 20, 100, 1.9, 0.4}, {}},
      // 6
      {"1991 Corwin Arrow GT V6", "Street", "builtin:rvl-video-2/04_60_degree_v6.mr",
       "A wedge-shaped early-nineties sport coupe with the Vanguard 60-degree V6 and a five-speed. Smooth and revvy, but it needs revs to get moving.",
       "manual5", "", "street", 3.42, {3000, 45, 20, 104, 1.9, 0.36}, {}},
      // 7
      {"1998 Hollis Camber SS", "Street", "builtin:rvl-video-2/07_gm_ls.mr",
       "A late-nineties pony car with the original Gen-Four aluminum V8 and a six-speed. Strong torque everywhere; the street tires spin easily.",
       "manual6", "", "street", 3.42, {3550, 45, 19, 101, 2, 0.34}, {}},
      // 8
      {"1999 Corsair Z 5.7", "Street", "builtin:0-drag/genfour57.mr",
       "A low, wide nineties sports car with the Genfour 5.7 V8 and a six-speed. Balanced and slippery; it hooks better than it looks.",
       "manual6", "", "street", 3.42, {3400, 51, 18, 105, 1.9, 0.29}, {}},
      // 9
      {"2011 Ardent Tempest 5.7", "Street", "builtin:0-drag/ridgeline57_dome.mr",
       "A big modern four-door with the Ridgeline 5.7 Dome V8 and a four-speed automatic with a lockup converter. Heavy and calm, but it keeps on pulling.",
       "od4", "lockup2200", "street", 3.09, {4250, 47, 21, 120, 2.3, 0.34}, {}},
      // 10
      {"2008 Corsair Z 6.2", "Street", "builtin:0-drag/genfour62.mr",
       "A late-model sports car with the Genfour 6.2 V8, a six-speed and drag radials. Serious power on sticky rubber; feed in the throttle in first gear.",
       "manual6", "", "drag_radial", 3.42, {3400, 51, 18, 106, 1.9, 0.3}, {}},
      // 11
      {"2015 Marlin GT 5.0 Four-Cam", "Street", "builtin:0-drag/frontier50_fourcam.mr",
       "A modern pony car with the four-cam Frontier 5.0 that screams to a high redline, a six-speed and drag radials. A short rear gear, so shift early and often.",
       "manual6", "", "drag_radial", 3.73, {3800, 47, 20, 107, 2.1, 0.35}, {}},
      // 12
      {"2018 Ardent Tempest 6.4", "Street", "builtin:0-drag/ridgeline64_dome.mr",
       "A modern muscle sedan with the big Ridgeline 6.4 Dome V8 and a looser converter. It squats and goes: a bruiser with four doors.",
       "od4", "c3000", "drag_radial", 3.09, {4350, 47, 21, 120, 2.3, 0.34}, {}},
      // 13
      {"2002 Hollis Camber X-Turbo", "Street", "builtin:0-drag/genfour440_turbo.mr",
       "A street-legal pony car with a turbocharged Genfour 440 stroker, a race converter and a parachute. Wait for the boost, then hang on; the radials are always at their limit.",
       "th400", "race4500", "drag_radial", 3.55, {3500, 52, 19, 101, 2, 0.34}, {{{"car/parachute_drag_area", 2}}}},
      // 14
      {"1970 Bellmont Laguna Twin-Turbo 598", "Street", "builtin:0-drag/bb598_twin_turbo.mr",
       "A seventies muscle coupe hiding a twin-turbo Thunderhead 598 big-block, a race converter and a chute. A street car in name only; it reaches the top end like a freight train.",
       "th400", "race4500", "drag_radial", 3.55, {3900, 50, 20, 112, 2.1, 0.4}, {{{"car/parachute_drag_area", 2.5}}}},
      // 15
      {"1964 Bellmont Sport Coupe 327 Fuelie", "Muscle", "builtin:0-drag/starfire327_fuelie.mr",
       "A sixties two-door with the fuel-injected Starfire 327 and a four-speed. Crisp throttle and a high-revving snarl, and light enough to surprise.",
       "manual4", "", "street", 3.7, {3300, 47, 20, 115, 2, 0.45}, {}},
      // 16
      {"1967 Marlin Fastback 289 Hi-Po", "Muscle", "builtin:0-drag/frontier289_hipo.mr",
       "A sixties fastback with the high-performance Frontier 289 and a four-speed. It revs like a race engine; keep it above four thousand.",
       "manual4", "", "street", 3.89, {3050, 46, 20, 108, 1.9, 0.43}, {}},
      // 17
      {"1968 Stallion SS 350", "Muscle", "builtin:0-drag/starfire350.mr",
       "A late-sixties muscle coupe with the Starfire 350 and a four-speed. Balanced and easy to drive hard: the all-rounder of the era.",
       "manual4", "", "street", 3.55, {3350, 46, 20, 111, 2, 0.44}, {}},
      // 18
      {"1969 Marlin Trans Racer 302", "Muscle", "builtin:0-drag/frontier302_bigport.mr",
       "A road-racing fastback from the late sixties with the big-port Frontier 302 and a four-speed over steep gears. Soft down low, a screamer up top.",
       "manual4", "", "street", 3.91, {3300, 46, 20, 108, 1.9, 0.43}, {}},
      // 19
      {"1969 Ridley Saber 351", "Muscle", "builtin:0-drag/frontier351_tall.mr",
       "A long, heavy sixties fastback with the tall-deck Frontier 351 and a three-speed automatic. Big torque and a lazy rumble; a cruiser that can run.",
       "th400", "c3000", "street", 3.25, {3650, 46, 21, 116, 2.1, 0.44}, {}},
      // 20
      {"1970 Stallion SS 454", "Muscle", "builtin:0-drag/bb454_built.mr",
       "The king of the muscle era: a mid-size coupe with a built Thunderhead 454. Enormous torque; it will roast the tires in every gear.",
       "th400", "c3000", "street", 3.73, {3800, 45, 21, 112, 2.1, 0.44}, {}},
      // 21
      {"1970 Bellmont Laguna 454 Mild Cam", "Muscle", "orvel:454_mild_cam.mr",
       "A long-nosed seventies coupe with Orvel's mild-cam 454 and a three-speed automatic. A lumpy idle and a broad shove; it drives the way a street car should.",
       "th400", "c3000", "street", 3.55, {3850, 45, 21, 112, 2.1, 0.44}, {}},
      // 22
      {"1971 Ardent Swift 340", "Muscle", "builtin:0-drag/ridgeline340.mr",
       "A compact early-seventies coupe with the high-winding Ridgeline 340 and a four-speed. Light and quick: the small engine that beat the big ones.",
       "manual4", "", "street", 3.91, {3300, 45, 20, 108, 1.9, 0.44}, {}},
      // 23
      {"1971 Marlin Fastback 351", "Muscle", "builtin:0-drag/frontier351_canted.mr",
       "A big early-seventies fastback with the canted-valve Frontier 351 and a four-speed. It breathes hard at high revs but feels heavy off the line.",
       "manual4", "", "street", 3.5, {3700, 45, 20, 109, 2.1, 0.42}, {}},
      // 24
      {"1972 Stallion 400", "Muscle", "builtin:0-drag/starfire400.mr",
       "An early-seventies coupe with the Starfire 400 small-block and a three-speed automatic. Torquey and smooth; detuned for its day but still strong.",
       "th400", "c3000", "street", 3.42, {3700, 45, 21, 108, 2, 0.42}, {}},
      // 25
      {"1974 Stallion Rally 383 Stroker", "Muscle", "builtin:0-drag/starfire383_stroker.mr",
       "A mid-seventies coupe with a Starfire 383 stroker, a loose converter, deep gears and drag radials. Built for the strip: it leaves hard and pulls to the lights.",
       "th400", "c3500", "drag_radial", 4.1, {3500, 47, 20, 108, 2, 0.42}, {}},
      // 26
      {"1987 Corwin Grand Nightshade", "Muscle", "builtin:rvl-video-2/05_odd_fire_v6.mr",
       "A black eighties personal coupe with the Regent odd-fire V6 and a four-speed automatic. It sounds rough and lumpy, and it is quicker than anyone expects.",
       "od4", "c3000", "drag_radial", 3.42, {3650, 44, 21, 108, 2, 0.37}, {}},
      // 27
      {"2004 Bellmont Haulmaster 4.8", "Trucks", "builtin:0-drag/genfour48_truck.mr",
       "A full-size work pickup from the two-thousands with the Genfour 4.8 V8 and a four-speed automatic. Tall, heavy and gentle; more tow rig than hot rod.",
       "od4", "lockup2200", "street", 3.42, {4700, 42, 27, 119, 3, 0.45}, {}},
      // 28
      {"1978 Ardent Buckboard 360", "Trucks", "builtin:0-drag/ridgeline360.mr",
       "A square late-seventies pickup with the Ridgeline 360 and a three-speed automatic. The empty bed means wheelspin, so roll into the throttle.",
       "th400", "street2200", "street", 3.55, {4300, 42, 27, 115, 3, 0.48}, {}},
      // 29
      {"1988 Bellmont Haulmaster 3500 Workhorse", "Trucks", "builtin:chevrolet/chev_truck_454.mr",
       "A one-ton eighties pickup with the Thunderhead 454 Workhorse and deep gears. Slow and massive, with a big, low rumble.",
       "th400", "street2200", "street", 4.1, {5800, 43, 30, 131, 3.3, 0.52}, {}},
      // 30
      {"1973 Bellmont Haulmaster 454", "Trucks", "builtin:0-drag/bb454_street.mr",
       "An early-seventies pickup with a street Thunderhead 454 and a three-speed automatic. Lots of torque and not much grip; ease into it.",
       "th400", "street2200", "street", 3.73, {4300, 42, 27, 117, 3, 0.48}, {}},
      // 31
      {"2008 Bellmont Haulmaster Sport 5.3", "Trucks", "builtin:0-drag/genfour53_truck.mr",
       "A lowered sport pickup from the late two-thousands with the Genfour 5.3 V8 and a four-speed automatic. Quicker than a truck has a right to be, and easy to drive.",
       "od4", "c3000", "street", 3.73, {4400, 43, 25, 119, 2.9, 0.44}, {}},
      // 32
      {"1996 Kestrel Prairie 454 Stock Cam", "Trucks", "orvel:454_stock_cam.mr",
       "A compact nineties pickup stuffed with Orvel's stock-cam 454 and a three-speed automatic. A smooth idle and easy torque: a sleeper.",
       "th400", "street2200", "street", 3.42, {3600, 42, 23, 108, 2.4, 0.45}, {}},
      // 33
      {"1996 Kestrel Prairie 454 Mild Cam", "Trucks", "orvel:454_mild_cam.mr",
       "The same little nineties pickup with Orvel's mild-cam 454, a looser converter and drag radials. A chop at idle and a hard launch.",
       "th400", "c3000", "drag_radial", 3.73, {3550, 43, 23, 108, 2.4, 0.45}, {}},
      // 34
      {"1996 Kestrel Prairie 454 Big Cam", "Trucks", "orvel:454_big_cam.mr",
       "A nineties mini-truck with Orvel's big-cam 454, a loose converter and deep gears. A rough idle and an angry top end; it wants revs on the line.",
       "th400", "c3500", "drag_radial", 4.1, {3500, 44, 23, 108, 2.4, 0.45}, {}},
      // 35
      {"1996 Kestrel Prairie 454 Race Cam", "Trucks", "orvel:454_race_cam.mr",
       "A stripped nineties mini-truck with Orvel's race-cam 454, a two-speed race automatic, slicks and a chute. Nasty, fast and a handful.",
       "powerglide", "race4500", "slick31", 4.56, {3300, 48, 22, 108, 2.4, 0.45}, {chuteAndFrontTire}},
      // 36
      {"1996 Kestrel Prairie 454 Race Truck", "Trucks", "orvel:454_race_headers.mr",
       "A tubbed nineties mini-truck with Orvel's race-cam 454 breathing through open headers, a two-speed, big slicks and a chute. Loud and light; it carries the front wheels.",
       "powerglide", "race4500", "slick33x16", 4.56, {3150, 52, 22, 108, 2.4, 0.45}, {chuteAndFrontTire}},
      // 37
      {"1991 Adlerwerk 200 Sedan", "Imports", "builtin:audi/i5.mr",
       "A boxy early-nineties executive sedan with the Vier 2.2 inline five and a five-speed. The warble of five cylinders; smooth but modest.",
       "manual5", "", "street", 3.89, {3100, 42, 21, 106, 2, 0.33}, {}},
      // 38
      {"1995 Hoshi Civica Hatch VTEC", "Imports", "builtin:rvl-video-1/05_honda_vtec.mr",
       "A tiny nineties hatchback with the Kiyo 1.8 twin-cam four that wakes up on its second cam profile. Light and buzzy; rev it to the limit in every gear.",
       "manual5", "", "street", 4.4, {2500, 40, 20, 101, 1.8, 0.34}, {}},
      // 39
      {"1997 Kessler Sport Sedan 2.8", "Imports", "builtin:bmw/M52B28.mr",
       "A nineties sport sedan with the silky Isar 2.8 straight six and a five-speed. Smooth, balanced and refined: a gentleman at the strip.",
       "manual5", "", "street", 3.15, {3250, 50, 20, 107, 2, 0.31}, {}},
      // 40
      {"2004 Ryujin GT 2.5", "Imports", "builtin:rvl-video-2/01_subaru_ej25_eh.mr",
       "A sport sedan from the two-thousands with the Pleiad 2.5 boxer on equal-length headers and a five-speed. Smooth and flat-sounding; it launches clean.",
       "manual5", "", "street", 3.9, {3300, 42, 21, 100, 2.1, 0.34}, {}},
      // 41
      {"1985 Adlerwerk Rally Coupe", "Imports", "builtin:rvl-video-1/07_audi_i5.mr",
       "A squared-off eighties rally coupe with the Vier 2.3 inline five and a five-speed. A snarling five-cylinder howl, and short gearing makes it feel fast.",
       "manual5", "", "street", 3.89, {2950, 42, 21, 99, 1.9, 0.36}, {}},
      // 42
      {"2006 Ryujin STX Rally", "Imports", "builtin:rvl-video-2/02_subaru_ej25_uh.mr",
       "A rally-bred sedan from the two-thousands with the Pleiad 2.5 boxer on unequal headers, a six-speed and drag radials. That off-beat burble, and punchy out of the hole.",
       "manual6", "", "drag_radial", 3.9, {3450, 42, 21, 100, 2.1, 0.35}, {}},
      // 43
      {"2004 Hoshi Zephyr V6", "Imports", "builtin:rvl-video-2/06_even_fire_v6.mr",
       "A sleek coupe from the two-thousands with the Vanguard even-fire V6 and a six-speed. Smooth, revvy and tidy, with a clean high note.",
       "manual6", "", "street", 3.54, {3400, 47, 19, 104, 1.9, 0.3}, {}},
      // 44
      {"1998 Hoshi Supreme Turbo", "Imports", "builtin:rvl-video-2/03_2jz.mr",
       "A late-nineties grand tourer with the Kaito 3.0 straight six and a six-speed. Smooth and nearly unbreakable; it loves big top-end pulls.",
       "manual6", "", "drag_radial", 3.27, {3500, 47, 19, 100, 1.9, 0.31}, {}},
      // 45
      {"2007 Corsair Z Titan 7.0", "Exotics", "builtin:0-drag/genfour70_titanium.mr",
       "A lightweight sports car from the two-thousands with the titanium-parted Genfour 7.0, a six-speed and drag radials. It revs high for a big V8 and pulls to the end of the track.",
       "manual6", "", "drag_radial", 3.42, {3300, 51, 18, 106, 1.9, 0.34}, {}},
      // 46
      {"2009 Veloce Ventura V8", "Exotics", "builtin:rvl-video-2/08_ferrari_f136_v8.mr",
       "A low mid-engine supercar from the late two-thousands with the Cavallo 4.3 flat-crank V8 and a six-speed. A shrieking redline, and the weight on the rear tires gives a clean launch.",
       "manual6", "", "drag_radial", 4.3, {3350, 58, 17, 104, 1.9, 0.33}, {}},
      // 47
      {"2011 Hoshi Kaze V10", "Exotics", "builtin:rvl-video-2/10_lfa_v10.mr",
       "A carbon-bodied supercar with the Kaito 4.8 V10, which revs faster than a needle can follow, and a six-speed. It howls like a race car; light, stiff and sharp.",
       "manual6", "", "drag_radial", 4.1, {3550, 52, 18, 104, 1.9, 0.31}, {}},
      // 48
      {"1989 Marlin Sprint Bracket 5.0", "Bracket", "builtin:0-drag/frontier50_ho.mr",
       "A late-eighties notchback bracket car with the Frontier 5.0, a three-speed automatic and small slicks. Cheap, simple and repeatable.",
       "th400", "c3500", "slick28", 4.1, {3000, 48, 20, 100, 1.9, 0.4}, {}},
      // 49
      {"1955 Bellmont Gasser 400", "Bracket", "builtin:0-drag/starfire400.mr",
       "A nose-high fifties gasser with a Starfire 400, a four-speed and slicks. The front end lifts on launch; steer straight and keep your foot in it.",
       "manual4", "", "slick31", 4.56, {2900, 55, 26, 115, 2.2, 0.5}, {}},
      // 50
      {"1968 Stallion Race Coupe 454", "Bracket", "orvel:454_race_headers.mr",
       "A gutted sixties coupe with Orvel's race-cam 454 and race headers, a two-speed and big slicks. Dead consistent, run after run.",
       "powerglide", "race4500", "slick33x16", 4.56, {3000, 55, 20, 111, 2, 0.42}, {chuteAndFrontTire}},
      // 51
      {"2005 Longhorn Bracket Dragster 540", "Bracket", "builtin:0-drag/bb540_bracket.mr",
       "A long, skinny rear-engine bracket dragster with a Thunderhead 540 big-block and a two-speed. Light and stable; it runs the same number every time.",
       "powerglide", "race4500", "slick33x16", 4.1, {1800, 75, 14, 245, 1, 0.6}, {dragsterAero, {{"car/parachute_drag_area", 2.5}}}},
      // 52
      {"1995 Ardent Pro Stock 500", "Pro Stock", "builtin:0-drag/bb500_prostock.mr",
       "A nineties Pro Stock door car with a 500-inch Thunderhead big-block and a clutchless five-speed. It screams to the moon, and every shift counts.",
       "lenco5", "", "slick36x17", kProStockGear, {2350, 55, 17, 105, 1.9, 0.32}, {proStockAero, proStockClutch}},
      // 53
      {"2018 Corsair Pro Stock 500", "Pro Stock", "builtin:0-drag/bb500_prostock.mr",
       "A modern Pro Stock with a 500-inch Thunderhead big-block and the quickest five-speed there is. Slippery and sharp; reaction time and shifts decide the race.",
       "liberty5", "", "slick36x17", kProStockGear, {2350, 55, 17, 105, 1.9, 0.3}, {proStockAero, proStockClutch}},
      // 54
      {"2010 Ardent Mountain Motor Pro Stock 820", "Pro Stock", "builtin:0-drag/bb820_mountain.mr",
       "A mountain-motor Pro Stock with an 820-inch Thunderhead and a clutchless five-speed. Huge torque in a light body; it wants finesse on the launch.",
       "liberty5", "", "slick36x17", 4.56, {2400, 55, 17, 105, 1.9, 0.3}, {proStockAero}},
      // 55
      {"1968 Stallion Pro Mod Nitrous 820", "Pro Mod", "builtin:0-drag/bb820_pro_nitrous.mr",
       "A sixties-bodied Pro Mod with a nitrous-fed 820-inch Thunderhead and an air-shifted four-speed. Violent when the bottle hits, so keep it straight.",
       "airshift", "", "slick33x17", 3.3, {2650, 58, 17, 115, 2, 0.33}, {proModAero, proModClutch}},
      // 56
      {"1963 Bellmont Split-Window Pro Mod 959", "Pro Mod", "builtin:0-drag/bb959_promod_nitrous.mr",
       "A split-window sixties coupe turned Pro Mod with a 959-inch nitrous big-block and an air shifter. The biggest engine in the catalog, and it feels like it.",
       "airshift", "", "slick33x17", 3.2, {2700, 58, 17, 115, 2, 0.33}, {proModAero, proModClutch}},
      // 57
      {"1969 Ardent Avenger Pro Mod Roots", "Pro Mod", "builtin:0-drag/dome526_roots_zoomies.mr",
       "A late-sixties fastback Pro Mod with a Roots-blown Dome hemi, zoomie headers and a clutchless three-speed. A blower whine and a crushing hit off the line.",
       "clutchless3", "", "slick33x17", 3.2, {2650, 58, 17, 115, 2, 0.33}, {proModAero, proModRootsClutch}},
      // 58
      {"2005 Marlin Pro Mod Screw", "Pro Mod", "builtin:0-drag/dome526_screw_zoomies.mr",
       "A modern pony-car Pro Mod with a screw-blown Dome hemi, zoomies and a clutchless three-speed. Boost from idle; manage the tires and it flies.",
       "clutchless3", "", "slick33x17", 3.1, {2650, 58, 17, 115, 2, 0.32}, {proModAero}},
      // 59
      {"2015 Corsair Pro Mod Twin-Turbo", "Pro Mod", "builtin:0-drag/dome572_twin_turbo.mr",
       "A turbo Pro Mod with a twin-turbo 572 Dome hemi behind a race automatic. Build the boost on the line, then it pulls without end.",
       "th400", "race5500", "slick33x17", 3.2, {2700, 58, 17, 115, 2, 0.32}, {proModAero}},
      // 60
      // A 3.70 rear gear: its 270 mph on 33 in slicks comes at about 9,700 RPM, under the limiter.
      {"2012 Longhorn Top Alcohol Dragster", "Pro Mod", "builtin:0-drag/dome526_top_alcohol.mr",
       "A long-wheelbase alcohol dragster with a Dome hemi, a clutchless two-speed and a chute. One shift and a quarter mile of pure shove.",
       "clutchless2", "", "slick33x17", 3.7, {2100, 75, 15, 270, 1.2, 0.7}, {dragsterAero, topAlcoholTyres, topAlcoholClutch, {{"car/parachute_drag_area", 3.5}}}},
      // 61
      {"1992 Minato Kei Truck Superbike", "Weird", "builtin:rvl-video-1/04_hayabusa.mr",
       "A tiny nineties microtruck with a Peregrine 1300 superbike four screaming behind the cab and a six-speed. Featherweight and frantic; it revs forever.",
       "manual6", "", "street", 5.13, {1900, 45, 24, 80, 2.3, 0.5}, {}},
      // 62
      {"1987 Courier Route Van Blown", "Weird", "builtin:0-drag/dome526_roots_zoomies.mr",
       "A boxy mail-route van with the steering wheel on the right side and a Roots-blown Dome hemi out the hood. It wheelies on launch.",
       "th400", "race4500", "slick33x16", 3.5, {3300, 50, 28, 100, 3, 0.55}, {{{"car/parachute_drag_area", 3}}}},
      // 63
      {"1958 Duchess Country Wagon V12", "Weird", "builtin:rvl-video-2/12_ferrari_412_t2.mr",
       "A chrome fifties station wagon with the Cavallo 3.0 formula V12 from a race car under the hood. Wood panels and a shriek at the top; keep the revs up.",
       "manual6", "", "street", 6.0, {4100, 46, 23, 116, 2.6, 0.48}, {}},
      // 64
      {"1974 Solemn Brothers Hearse 454", "Weird", "orvel:454_big_cam.mr",
       "A seventies hearse with Orvel's big-cam 454 and a three-speed automatic. Long, heavy and grim, with a lumpy idle that wakes the dead.",
       "th400", "c3000", "street", 3.73, {5400, 50, 25, 150, 2.9, 0.45}, {}},
      // 65
      {"1972 Grand Marquee Stretch Limo", "Weird", "builtin:0-drag/genfour440_turbo.mr",
       "A seventies stretch limousine with a turbocharged Genfour 440 and a loose converter. Long and slow to get going, but once the boost comes it runs, with a chute to stop it.",
       "th400", "c3500", "drag_radial", 3.08, {5800, 50, 24, 200, 2.4, 0.42}, {{{"car/parachute_drag_area", 2.5}}}},
      // 66
      {"1979 Frostee Ice Cream Truck", "Weird", "builtin:0-drag/starfire383_stroker.mr",
       "A boxy late-seventies ice cream truck with a Starfire 383 stroker. Tall and top-heavy; the jingle gets there eventually.",
       "th400", "c3000", "street", 4.1, {6000, 55, 34, 125, 3.5, 0.6}, {}},
      // 67
      {"1976 Hook and Haul Tow Truck", "Weird", "builtin:0-drag/bb454_street.mr",
       "A mid-seventies wrecker with a street Thunderhead 454 and steep gears. All torque and no hurry; the boom on the back keeps the rear planted.",
       "th400", "street2200", "street", 4.56, {6000, 60, 32, 135, 3.3, 0.55}, {}},
      // 68
      {"2001 Bellmont Airport Shuttle", "Weird", "builtin:chevrolet/chev_truck_454.mr",
       "A high-roof airport shuttle bus from the early two-thousands with the Thunderhead 454 Workhorse and deep gears. Six thousand pounds of patience; it gets there, slowly.",
       "th400", "street2200", "street", 4.56, {6000, 58, 36, 158, 3.5, 0.65}, {}},
  };
}

std::optional<valueMap> extraFor(std::string_view name) {
  if (name == "1955 Bellmont Gasser 400")
    return carWith({{"suspension/wheelie_bar_length", 0}, {"drivetrain/launch_rpm", 4500}}, gasserChassis);
  if (name == "2005 Longhorn Bracket Dragster 540")
    return carWith({{"fuel/tank_size", 4}, {"fuel/tank_position", 0}}, dragsterChassis);
  if (name == "2012 Longhorn Top Alcohol Dragster")
    return carWith({{"fuel/tank_size", 8}, {"fuel/tank_position", 0}, {"drivetrain/launch_rpm", 6000}},
                   dragsterChassis);
  // A Pro Stock leaves past its wheelie point, so its front shocks are set tight on extension: the
  // nose comes up slowly and meets the bar gently instead of overshooting its limiter.
  if (name == "1995 Ardent Pro Stock 500" || name == "2018 Corsair Pro Stock 500")
    return valueMap{{"suspension/front_rebound", 14}};
  // A converter built for the boosted torque to come, not for the little the engine has at
  // the stall before the turbos wake: tight enough to carry it at the top end.
  if (name == "2015 Corsair Pro Mod Twin-Turbo") return valueMap{{"converter/stall_torque", 1100}};
  // A thousand methanol horsepower on a race converter stands a street car up on its bumper:
  // like a heavy street racer on slicks, it carries a wheelie bar.
  if (name == "1970 Bellmont Laguna Twin-Turbo 598")
    return valueMap{{"suspension/wheelie_bar_length", 60}, {"suspension/wheelie_bar_height", 4}};
  if (name == "1987 Courier Route Van Blown")
    return valueMap{{"suspension/wheelie_bar_length", 70},
                    {"suspension/wheelie_bar_height", 9},
                    {"suspension/anti_squat", 80}};
  return std::nullopt;
}

std::vector<CarModel> buildCatalog() {
  std::vector<CarModel> out;
  for (const modelRow& r : modelRows()) {
    CarModel m;
    m.Name = r.name;
    m.Class = r.cls;
    m.Engine = r.engine;
    m.Desc = r.desc;
    m.Gearbox = r.gearbox;
    m.Converter = r.converter;
    m.Tires = r.tires;
    m.RearGear = r.rearGear;
    m.Body = carBody(r.body.mass, r.body.rearWeight, r.body.cgHeight, r.body.wheelbase, r.body.frontalArea,
                     r.body.drag);
    for (const valueMap& more : r.merges) m.Body = carWith(std::move(m.Body), more);
    m.Extra = extraFor(m.Name);
    out.push_back(std::move(m));
  }
  return out;
}

bool chassisKey(std::string_view key) {
  return key.starts_with("suspension/") || key.starts_with("fuel/") || key.starts_with("cooling/") ||
         key.starts_with("oil/") || key == "drivetrain/launch_rpm";
}

}  // namespace

const std::vector<CarModel>& Catalog() {
  static const std::vector<CarModel> models = buildCatalog();
  return models;
}

const std::vector<std::string>& carClasses() {
  static const std::vector<std::string> classes = {"Street",  "Muscle",  "Trucks",    "Imports", "Exotics",
                                                   "Bracket", "Pro Stock", "Pro Mod", "Weird"};
  return classes;
}

valueMap carBody(double massLb, double rearWeightPct, double cgHeightIn, double wheelbaseIn, double frontalAreaM2,
                 double dragCoefficient) {
  return {{"car/mass", massLb},          {"car/rear_weight", rearWeightPct},
          {"car/cg_height", cgHeightIn}, {"car/wheelbase", wheelbaseIn},
          {"car/frontal_area", frontalAreaM2}, {"car/drag_coefficient", dragCoefficient}};
}

valueMap carWith(valueMap m, const valueMap& more) {
  for (const auto& [k, v] : more) m[k] = v;
  return m;
}

valueMap classSetup(std::string_view className) {
  if (className == "Bracket")
    return {{"fuel/tank_size", 8},
            {"fuel/tank_position", 120},
            {"suspension/anti_squat", 90},
            {"suspension/front_rebound", 2},
            {"suspension/front_bump", 6},
            {"suspension/rear_rebound", 6},
            {"suspension/rear_bump", 4},
            {"suspension/wheelie_bar_length", 48},
            {"suspension/wheelie_bar_height", 4},
            {"cooling/coolant", 3},
            {"drivetrain/launch_rpm", 5000}};
  if (className == "Pro Mod")
    return {{"fuel/tank_size", 12},
            {"fuel/tank_position", 120},
            {"suspension/anti_squat", 110},
            {"suspension/front_rebound", 2},
            {"suspension/front_bump", 7},
            {"suspension/rear_rebound", 6},
            {"suspension/rear_bump", 6},
            {"suspension/front_travel", 3},
            {"suspension/wheelie_bar_length", 72},
            {"suspension/wheelie_bar_height", 3.5},
            {"cooling/fan", 0},
            {"cooling/coolant", 3},
            {"drivetrain/launch_rpm", 5000}};
  if (className == "Pro Stock")
    return {{"fuel/tank_size", 5},
            {"fuel/tank_position", 115},
            {"suspension/anti_squat", 100},
            {"suspension/front_rebound", 2},
            {"suspension/front_bump", 7},
            {"suspension/rear_rebound", 6},
            {"suspension/rear_bump", 5},
            {"suspension/front_travel", 3},
            {"suspension/wheelie_bar_length", 60},
            {"suspension/wheelie_bar_height", 4},
            {"cooling/fan", 0},
            {"cooling/coolant", 3},
            {"drivetrain/launch_rpm", 7000}};
  valueMap base = {{"fuel/tank_position", 110},
                   {"suspension/anti_squat", 30},
                   {"suspension/front_rebound", 6},
                   {"suspension/rear_bump", 5}};
  if (className == "Muscle")
    return carWith(std::move(base),
                   {{"fuel/tank_size", 18}, {"suspension/anti_squat", 40}, {"suspension/front_rebound", 5}});
  if (className == "Street") return carWith(std::move(base), {{"fuel/tank_size", 16}});
  if (className == "Trucks")
    return carWith(std::move(base),
                   {{"fuel/tank_size", 24}, {"fuel/tank_position", 90}, {"suspension/anti_squat", 25}});
  if (className == "Imports")
    return carWith(std::move(base),
                   {{"fuel/tank_size", 14}, {"fuel/tank_position", 95}, {"suspension/anti_squat", 25}});
  if (className == "Exotics")
    return carWith(std::move(base),
                   {{"fuel/tank_size", 20}, {"fuel/tank_position", 45}, {"suspension/anti_squat", 35}});
  return carWith(std::move(base), {{"fuel/tank_size", 20}});
}

stringMap classStrings(std::string_view className) {
  if (className == "Bracket") return {{"cooling/radiator", "small"}, {"oil/pump", "race"}};
  if (className == "Pro Mod" || className == "Pro Stock") return {{"cooling/radiator", "none"}, {"oil/pump", "dry_sump"}};
  return {};
}

const CarModel* CarModelByName(std::string_view name) {
  for (const CarModel& m : Catalog())
    if (m.Name == name) return &m;
  return nullptr;
}

DrivetrainSpec DefaultDrivetrain() {
  DrivetrainSpec d;
  d.Gearbox = "th400";
  d.Converter = "c3000";
  d.Tires = "drag_radial";
  return d;
}

CarSpec CarModel::NewCar() const {
  DrivetrainSpec d = DefaultDrivetrain();
  setGearbox(d, Gearbox);
  // Only an automatic has a converter to choose; the others keep what the box left.
  if (!Converter.empty() && gearboxPreset(Gearbox).Type == "automatic") d.Converter = Converter;
  if (!Tires.empty()) d.Tires = Tires;
  d.Values = carWith(std::move(d.Values), Chassis());
  for (const auto& [k, v] : classStrings(Class)) d.Strings[k] = v;
  if (RearGear > 0) d.Values["drivetrain/rear_gear"] = RearGear;

  CarSpec car;
  car.Version = carFileVersion;
  car.Name = Name;
  car.Model = Name;
  car.Engine = Engine;
  car.Drivetrain = std::move(d);
  car.Runtime = DefaultRuntime();
  return car;
}

valueMap CarModel::Chassis() const {
  valueMap m = carWith(Body, classSetup(Class));
  if (Extra) m = carWith(std::move(m), *Extra);
  return m;
}

const CarModel* ClassModelFor(std::string_view profileClass, std::string_view engineID) {
  static const std::map<std::string_view, std::string_view> catalogClass = {
      {"dragster", "Bracket"}, {"pro_mod", "Pro Mod"}, {"pro_stock", "Pro Stock"}, {"race_street", "Street"},
      {"pickup", "Trucks"},    {"muscle", "Muscle"},   {"sports", "Street"},       {"street", "Street"}};
  auto fileOf = [](std::string_view id) { return id.substr(id.find_last_of("/:") + 1); };
  const std::string_view file = fileOf(engineID);
  if (file.empty()) return nullptr;
  auto cls = catalogClass.find(profileClass);
  const CarModel* any = nullptr;
  for (const CarModel& m : Catalog()) {
    if (fileOf(m.Engine) != file) continue;
    if (cls != catalogClass.end() && m.Class == cls->second) return &m;
    if (!any) any = &m;
  }
  return any;
}

void addChassisSetup(CarSpec& car) {
  const CarModel* model = CarModelByName(car.Model);
  if (!model || !car.Drivetrain) return;
  DrivetrainSpec& d = *car.Drivetrain;
  valueMap setup = classSetup(model->Class);
  if (model->Extra)
    for (const auto& [k, v] : *model->Extra)
      if (chassisKey(k)) setup[k] = v;
  // A file keeps every value it already holds; only the missing ones come in.
  for (const auto& [k, v] : setup) d.Values.try_emplace(k, v);
  for (const auto& [k, v] : classStrings(model->Class)) d.Strings.try_emplace(k, v);
}

}  // namespace vuveru
