// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator: the recipes of the game's sounds. One style throughout:
// short, dry, physical sounds built from filtered noise (air, dirt, water),
// sine thumps (bodies, blocks) and ringing partials (metal), with the shots
// and the explosions given a report and a short echo; the signals of the
// game (beeps, horn, pickup, intro) are clean tones.
#include "sounds.h"

#include "base/file.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Filtered noise under an attack/decay envelope.
Wave noise_burst(float seconds, uint32_t seed, Filter kind, float f0, float f1, float q, float attack, float decay) {
    SynthRng rng(seed);
    Wave w = synth_noise(seconds, rng);
    synth_filter(w, kind, f0, f1, q);
    synth_env(w, attack, decay);
    return w;
}

// A sine that drops in pitch as it dies away: the body of an impact.
Wave thump(float seconds, float f0, float f1, float decay) {
    Wave w = synth_osc(seconds, Osc::Sine, f0, f1);
    synth_env(w, 0.002F, decay);
    return w;
}

// A short bright tick of metal or plastic.
Wave click(uint32_t seed, float centre, float decay) {
    return noise_burst(0.04F, seed, Filter::Band, centre, centre, 2.5F, 0.0003F, decay);
}

// Ringing metal: inharmonic partials of a small bar or plate.
Wave metal(float seconds, float base, float decay) {
    const std::array<float, 4> ratios = {1.0F, 2.32F, 4.25F, 6.63F};
    const std::array<float, 4> decays = {decay, decay * 0.7F, decay * 0.5F, decay * 0.35F};
    const std::array<float, 4> gains = {1.0F, 0.6F, 0.4F, 0.25F};
    return synth_modes(seconds, base, ratios, decays, gains);
}

// Water: band-limited noise under a sloshing envelope, with bubbles.
Wave splash(float seconds, uint32_t seed, float lo, float hi, float peak, int bubbles) {
    SynthRng rng(seed);
    Wave w = synth_noise(seconds, rng);
    synth_filter(w, Filter::Band, hi, lo, 0.9F);
    Wave slosh = synth_noise(seconds, rng);
    synth_filter(slosh, Filter::Low, 25.0F, 25.0F);
    for(float& s : slosh)
        s = 0.5F + 6.0F * std::fabs(s);
    synth_multiply(w, slosh);
    synth_swell(w, peak);
    for(int b = 0; b < bubbles; b++) {
        float f = rng.range(450.0F, 1300.0F);
        Wave bubble = synth_osc(0.04F, Osc::Sine, f, f * 1.7F);
        synth_env(bubble, 0.001F, 0.012F);
        // One draw per statement: the order of a call's arguments is the
        // compiler's choice, and the bytes must not depend on it.
        const float gain = rng.range(0.15F, 0.35F);
        const float at = rng.range(0.0F, seconds * 0.8F);
        synth_add(w, bubble, at, gain);
    }
    return w;
}

// A voiced sound: a buzzing pulse through two formant bands (a grunt, a groan).
Wave voice(float seconds, float f0, float f1, float formant1, float formant2) {
    Wave pulse = synth_osc(seconds, Osc::Saw, f0, f1);
    Wave a = pulse, b = pulse;
    synth_filter(a, Filter::Band, formant1, formant1 * 0.8F, 5.0F);
    synth_filter(b, Filter::Band, formant2, formant2 * 0.8F, 6.0F);
    Wave w = synth_silence(seconds);
    synth_add(w, a, 0, 1.0F);
    synth_add(w, b, 0, 0.6F);
    return w;
}

// A clean note: a sine with a little second and third harmonic.
Wave note(float seconds, float hz, float attack, float release) {
    Wave w = synth_osc(seconds, Osc::Sine, hz, hz);
    synth_add(w, synth_osc(seconds, Osc::Sine, 2 * hz, 2 * hz), 0, 0.18F);
    synth_add(w, synth_osc(seconds, Osc::Sine, 3 * hz, 3 * hz), 0, 0.06F);
    synth_fade(w, attack, release);
    return w;
}

// --- movement ---------------------------------------------------------------

Wave footstep(uint32_t seed) {
    SynthRng rng(seed);
    float tone = rng.range(0.85F, 1.15F);
    Wave w = noise_burst(0.16F, seed, Filter::Low, 1100 * tone, 220 * tone, 0.8F, 0.002F, 0.022F);
    synth_add(w, thump(0.12F, 120 * tone, 70 * tone, 0.025F), 0, 0.7F);
    // The sole scuffing grit a moment after the heel.
    synth_add(w, noise_burst(0.06F, seed + 1, Filter::Band, 2800, 2200, 1.5F, 0.004F, 0.012F), 0.035F, 0.25F);
    return w;
}
Wave footstep1() {
    return footstep(11);
}
Wave footstep2() {
    return footstep(12);
}
Wave footstep3() {
    return footstep(13);
}
Wave footstep4() {
    return footstep(14);
}

Wave wade(uint32_t seed) {
    Wave w = splash(0.32F, seed, 700, 2400, 0.06F, 3);
    synth_add(w, noise_burst(0.1F, seed + 7, Filter::Low, 500, 200, 0.7F, 0.003F, 0.03F), 0, 0.5F);
    return w;
}
Wave wade1() {
    return wade(21);
}
Wave wade2() {
    return wade(22);
}
Wave wade3() {
    return wade(23);
}
Wave wade4() {
    return wade(24);
}

// Push-off scuff, then the rush of cloth and air rising with the body.
Wave jump() {
    Wave w = noise_burst(0.05F, 31, Filter::Band, 1800, 1400, 1.5F, 0.001F, 0.01F);
    Wave rush = noise_burst(0.28F, 32, Filter::Band, 450, 1900, 1.8F, 0.0F, 10.0F);
    synth_swell(rush, 0.09F);
    synth_add(w, rush, 0.01F, 0.9F);
    return w;
}

// Both feet come down, one just after the other, and the gear rattles.
Wave land() {
    Wave w = noise_burst(0.3F, 41, Filter::Low, 800, 130, 0.8F, 0.002F, 0.035F);
    synth_add(w, thump(0.25F, 95, 50, 0.05F), 0, 0.9F);
    synth_add(w, noise_burst(0.2F, 42, Filter::Low, 700, 150, 0.8F, 0.002F, 0.03F), 0.018F, 0.7F);
    synth_add(w, metal(0.15F, 1900, 0.02F), 0.03F, 0.06F);
    return w;
}

Wave waterjump() {
    Wave w = splash(0.38F, 51, 600, 2600, 0.05F, 5);
    Wave rise = noise_burst(0.3F, 52, Filter::Band, 500, 1800, 1.5F, 0.0F, 10.0F);
    synth_swell(rise, 0.12F);
    synth_add(w, rise, 0.02F, 0.4F);
    return w;
}

Wave waterland() {
    Wave w = splash(0.55F, 61, 400, 2200, 0.04F, 8);
    synth_add(w, thump(0.2F, 80, 45, 0.05F), 0, 0.6F);
    return w;
}

// Heavy thud of a hard fall and a short pained grunt.
Wave fallhurt() {
    Wave w = noise_burst(0.3F, 71, Filter::Low, 900, 110, 0.8F, 0.001F, 0.04F);
    synth_add(w, thump(0.3F, 85, 40, 0.07F), 0, 1.0F);
    Wave grunt = voice(0.28F, 150, 95, 650, 1150);
    synth_fade(grunt, 0.02F, 0.15F);
    synth_add(w, grunt, 0.04F, 0.45F);
    return w;
}

// --- weapons ----------------------------------------------------------------

// A gunshot: the supersonic crack, the muzzle blast (noise closing from
// `bright` down to `dull` hertz), the chamber thump and the echo of the
// surroundings. Bigger guns: lower, longer, wider.
struct Shot {
    uint32_t seed;
    float crack; // seconds of the crack
    float bright, dull;
    float blast; // decay of the blast, seconds
    float boom0, boom1, boom_decay;
    float tail; // seconds of the whole sound
    float drive;
};

Wave gunshot(const Shot& s) {
    Wave w = noise_burst(s.crack * 3, s.seed, Filter::High, 2500, 2500, 0.7F, 0.0002F, s.crack);
    Wave blast = noise_burst(s.tail, s.seed + 1, Filter::Low, s.bright, s.dull, 0.9F, 0.0008F, s.blast);
    synth_add(w, blast, 0, 1.2F);
    synth_add(w, thump(s.tail * 0.6F, s.boom0, s.boom1, s.boom_decay), 0, 0.9F);
    // Reverberant rumble of the place around the shooter.
    Wave room = noise_burst(s.tail, s.seed + 2, Filter::Low, 900, 300, 0.7F, 0.02F, s.tail * 0.3F);
    synth_add(w, room, 0.01F, 0.12F);
    synth_echo(w, 0.11F, 0.22F, 2, 1500);
    synth_drive(w, s.drive);
    w.resize(synth_samples(s.tail));
    synth_fade(w, 0, 0.05F);
    return w;
}

Wave semishoot() {
    return gunshot({81, 0.004F, 3200, 500, 0.06F, 120, 55, 0.05F, 0.9F, 1.5F});
}
Wave smgshoot() {
    return gunshot({82, 0.003F, 5000, 1400, 0.028F, 190, 110, 0.025F, 0.38F, 1.2F});
}
Wave shotgunshoot() {
    return gunshot({83, 0.012F, 7000, 350, 0.11F, 85, 38, 0.12F, 1.2F, 2.5F});
}

// A handling noise: a plastic/metal tick, a ringing part and a soft knock.
Wave clack(uint32_t seed, float pitch, float weight) {
    Wave w = click(seed, 2600 * pitch, 0.004F);
    synth_add(w, metal(0.12F, 1250 * pitch, 0.018F), 0, 0.35F);
    synth_add(w, thump(0.08F, 180 * pitch, 120 * pitch, 0.015F), 0, weight);
    return w;
}

// Metal sliding on metal.
Wave scrape(float seconds, uint32_t seed, float centre) {
    Wave w = noise_burst(seconds, seed, Filter::Band, centre, centre * 1.3F, 4.0F, 0.0F, 10.0F);
    synth_swell(w, seconds * 0.5F);
    return w;
}

Wave semireload() {
    Wave w = synth_silence(2.0F);
    synth_add(w, clack(91, 1.0F, 0.3F), 0.10F, 0.8F);    // magazine released
    synth_add(w, scrape(0.25F, 92, 1600), 0.25F, 0.25F); // and drawn out
    synth_add(w, scrape(0.2F, 93, 1500), 0.75F, 0.25F);  // the new one slides in
    synth_add(w, clack(94, 0.8F, 0.8F), 0.95F, 1.0F);    // and seats
    synth_add(w, clack(95, 1.2F, 0.2F), 1.55F, 0.8F);    // bolt back
    synth_add(w, clack(96, 1.1F, 0.5F), 1.72F, 1.0F);    // and home
    return w;
}

Wave smgreload() {
    Wave w = synth_silence(1.9F);
    synth_add(w, clack(101, 1.15F, 0.2F), 0.15F, 0.8F);
    synth_add(w, scrape(0.18F, 102, 2000), 0.3F, 0.2F);
    synth_add(w, clack(103, 0.95F, 0.6F), 0.8F, 0.9F);
    synth_add(w, clack(104, 1.05F, 0.6F), 0.86F, 0.7F); // a second push to seat it
    synth_add(w, scrape(0.1F, 105, 2600), 1.45F, 0.3F); // charging handle
    synth_add(w, clack(106, 1.3F, 0.3F), 1.56F, 1.0F);
    return w;
}

// One shell pushed into the tube.
Wave shotgunreload() {
    Wave w = scrape(0.07F, 111, 1300);
    synth_add(w, clack(112, 0.75F, 0.5F), 0.07F, 1.0F);
    synth_fade(w, 0, 0.02F);
    return w;
}

// The pump: back, then forward.
Wave cock() {
    Wave w = synth_silence(0.45F);
    synth_add(w, scrape(0.06F, 121, 1100), 0.0F, 0.3F);
    synth_add(w, clack(122, 0.7F, 0.9F), 0.05F, 1.0F);
    synth_add(w, scrape(0.06F, 123, 1200), 0.17F, 0.3F);
    synth_add(w, clack(124, 0.8F, 1.0F), 0.23F, 1.0F);
    return w;
}

// A dry trigger click on an empty chamber.
Wave empty() {
    Wave w = click(131, 3500, 0.002F);
    synth_add(w, metal(0.07F, 2100, 0.01F), 0, 0.3F);
    synth_fade(w, 0, 0.01F);
    return w;
}

// Gear handled: cloth rustle and a clip.
Wave tool_switch() {
    Wave w = noise_burst(0.12F, 141, Filter::Band, 900, 2500, 1.2F, 0.01F, 0.03F);
    synth_add(w, clack(142, 1.4F, 0.2F), 0.07F, 0.6F);
    return w;
}

// --- grenades, debris, impacts ----------------------------------------------

// The first flash of noise, the blast closing down to a rumble, the
// pressure boom below it and burning crackle dying away.
Wave explode() {
    Wave w = noise_burst(0.05F, 151, Filter::High, 1500, 1500, 0.7F, 0.0003F, 0.012F);
    synth_add(w, noise_burst(1.8F, 152, Filter::Low, 5000, 140, 0.8F, 0.002F, 0.32F), 0, 1.4F);
    synth_add(w, thump(1.6F, 60, 28, 0.38F), 0, 1.3F);
    SynthRng rng(153);
    for(int i = 0; i < 60; i++) {
        const float u = rng.uniform();
        const float v = rng.uniform();
        float t = 0.05F + 1.1F * u * v;
        float fade = std::exp(-t / 0.4F);
        synth_add(w, click(154 + static_cast<uint32_t>(i), rng.range(1500, 4500), 0.002F), t, 0.5F * fade);
    }
    synth_drive(w, 2.2F);
    synth_fade(w, 0, 0.2F);
    return w;
}

// Under water: the blast muffled, then the column of water falling back.
Wave waterexplode() {
    Wave w = noise_burst(1.0F, 161, Filter::Low, 900, 120, 0.8F, 0.004F, 0.2F);
    synth_add(w, thump(1.0F, 55, 30, 0.3F), 0, 1.2F);
    synth_add(w, splash(1.5F, 162, 500, 2400, 0.5F, 30), 0.15F, 0.9F);
    synth_drive(w, 1.6F);
    synth_fade(w, 0, 0.2F);
    return w;
}

// A metal can clinking on the ground.
Wave grenadebounce() {
    Wave w = metal(0.3F, 820, 0.06F);
    synth_add(w, click(171, 3000, 0.003F), 0, 0.6F);
    synth_add(w, thump(0.08F, 200, 120, 0.012F), 0, 0.5F);
    return w;
}

// The ring pulled off the pin: a scrape and a thin high ring.
Wave pin() {
    Wave w = scrape(0.05F, 181, 5200);
    const std::array<float, 3> ratios = {1.0F, 1.58F, 2.37F};
    const std::array<float, 3> decays = {0.12F, 0.08F, 0.05F};
    const std::array<float, 3> gains = {1.0F, 0.5F, 0.3F};
    synth_add(w, click(182, 4500, 0.002F), 0.045F, 1.0F);
    synth_add(w, synth_modes(0.35F, 3150, ratios, decays, gains), 0.045F, 0.45F);
    return w;
}

// A structure breaks loose: a groaning rumble and a rain of crumbs.
Wave debris() {
    Wave w = noise_burst(1.4F, 191, Filter::Low, 500, 150, 0.9F, 0.03F, 0.45F);
    synth_add(w, thump(0.6F, 70, 35, 0.15F), 0, 0.7F);
    SynthRng rng(192);
    for(int i = 0; i < 45; i++) {
        float t = rng.range(0.0F, 1.1F);
        Wave crumb = noise_burst(0.05F, 193 + static_cast<uint32_t>(i), Filter::Band, rng.range(700, 2500), 600, 2.0F,
                                 0.001F, 0.008F);
        synth_add(w, crumb, t, rng.range(0.2F, 0.6F) * std::exp(-t / 0.7F));
    }
    synth_fade(w, 0, 0.15F);
    return w;
}

// A lump of blocks hitting the ground.
Wave bounce() {
    Wave w = noise_burst(0.28F, 201, Filter::Low, 750, 150, 0.8F, 0.001F, 0.03F);
    synth_add(w, thump(0.2F, 110, 60, 0.035F), 0, 0.8F);
    synth_add(w, noise_burst(0.2F, 202, Filter::Band, 1800, 900, 1.5F, 0.005F, 0.04F), 0.01F, 0.3F);
    return w;
}

// A bullet striking: a sharp tick with a little spray.
Wave impact() {
    Wave w = noise_burst(0.12F, 211, Filter::Band, 3200, 1800, 1.2F, 0.0002F, 0.006F);
    synth_add(w, thump(0.06F, 240, 140, 0.01F), 0, 0.6F);
    synth_add(w, noise_burst(0.1F, 212, Filter::High, 4000, 4000, 0.7F, 0.003F, 0.02F), 0.004F, 0.25F);
    return w;
}

// --- spade and building -----------------------------------------------------

// The blade biting into the ground: a dull thud, grit, a short blade ring.
Wave hitground() {
    Wave w = noise_burst(0.25F, 221, Filter::Low, 1300, 220, 0.8F, 0.001F, 0.03F);
    SynthRng rng(222);
    Wave grit = synth_noise(0.18F, rng);
    synth_filter(grit, Filter::Band, 2600, 1800, 1.5F);
    for(size_t i = 0; i < grit.size(); i++)
        grit[i] *= (rng.uniform() < 0.2F ? 1.0F : 0.1F);
    synth_env(grit, 0.002F, 0.04F);
    synth_add(w, grit, 0.005F, 0.7F);
    synth_add(w, metal(0.2F, 640, 0.04F), 0, 0.15F);
    return w;
}

// A blow on a body: a soft low thump and a wet midrange slap.
Wave hitplayer() {
    Wave w = thump(0.2F, 140, 80, 0.035F);
    synth_add(w, noise_burst(0.15F, 231, Filter::Band, 700, 450, 3.0F, 0.001F, 0.03F), 0, 1.5F);
    return w;
}

// A block set in place: a hollow wooden knock.
Wave build() {
    const std::array<float, 3> ratios = {1.0F, 2.6F, 4.6F};
    const std::array<float, 3> decays = {0.045F, 0.025F, 0.012F};
    const std::array<float, 3> gains = {1.0F, 0.5F, 0.25F};
    Wave w = synth_modes(0.22F, 520, ratios, decays, gains);
    synth_add(w, click(241, 2200, 0.002F), 0, 0.5F);
    synth_add(w, thump(0.1F, 160, 110, 0.02F), 0, 0.5F);
    return w;
}

// The spade cutting the air.
Wave woosh() {
    Wave w = noise_burst(0.32F, 251, Filter::Band, 500, 1600, 2.0F, 0.0F, 10.0F);
    synth_swell(w, 0.14F);
    return w;
}

// A hard, ringing hit: the spade on a head.
Wave whack() {
    Wave w = click(261, 2400, 0.003F);
    synth_add(w, thump(0.25F, 320, 170, 0.04F), 0, 1.0F);
    synth_add(w, metal(0.25F, 700, 0.05F), 0, 0.35F);
    synth_add(w, noise_burst(0.12F, 262, Filter::Band, 1200, 700, 1.5F, 0.001F, 0.02F), 0, 0.8F);
    return w;
}

// --- the player and the game ------------------------------------------------

// A falling groan and the body dropping.
Wave death() {
    Wave w = voice(0.9F, 190, 70, 560, 950);
    synth_fade(w, 0.04F, 0.5F);
    synth_add(w, noise_burst(0.3F, 271, Filter::Low, 700, 120, 0.8F, 0.002F, 0.05F), 0.75F, 1.2F);
    synth_add(w, thump(0.3F, 80, 40, 0.07F), 0.75F, 1.0F);
    return w;
}

Wave beep(float hz) {
    Wave w = synth_osc(0.18F, Osc::Sine, hz, hz);
    synth_fade(w, 0.004F, 0.03F);
    return w;
}
Wave beep1() {
    return beep(1320);
}
Wave beep2() {
    return beep(880);
}

// A rising major arpeggio.
Wave pickup() {
    const std::array<float, 4> notes = {523.25F, 659.25F, 783.99F, 1046.5F};
    Wave w = synth_silence(0.5F);
    for(size_t i = 0; i < notes.size(); i++) {
        Wave n = note(0.2F, notes[i], 0.004F, 0.15F);
        synth_add(w, n, 0.07F * static_cast<float>(i), 0.6F);
    }
    return w;
}

// A brassy horn on a held major chord in just intonation (4:5:6), so the
// three voices beat as one tone.
Wave horn() {
    const std::array<float, 3> chord = {220.0F, 275.0F, 330.0F};
    Wave w = synth_silence(1.6F);
    for(float hz : chord) {
        Wave saw = synth_osc(1.6F, Osc::Saw, hz, hz);
        synth_add(w, saw, 0, 0.33F);
    }
    // Two passes: a steep slope keeps the brass and drops the buzz.
    synth_filter(w, Filter::Low, 1800, 1200, 0.9F);
    synth_filter(w, Filter::Low, 2400, 1600, 0.7F);
    synth_fade(w, 0.06F, 0.35F);
    return w;
}

// A short fanfare: an arpeggio that settles on its chord.
Wave intro() {
    const std::array<float, 4> notes = {392.0F, 523.25F, 659.25F, 783.99F};
    Wave w = synth_silence(1.4F);
    for(size_t i = 0; i < notes.size(); i++) {
        float at = 0.12F * static_cast<float>(i);
        synth_add(w, note(1.4F - at, notes[i], 0.01F, 0.6F), at, 0.3F);
    }
    return w;
}

// The client's asset table, in load order, with the level of each sound:
// the shots and explosions loudest, the bodies and tools in the middle,
// footsteps and handling noises below them.
const std::array<SoundEntry, 40> sound_entries = {{
    {"wav/footstep1.wav", footstep1, -20},
    {"wav/footstep2.wav", footstep2, -20},
    {"wav/footstep3.wav", footstep3, -20},
    {"wav/footstep4.wav", footstep4, -20},
    {"wav/wade1.wav", wade1, -20},
    {"wav/wade2.wav", wade2, -20},
    {"wav/wade3.wav", wade3, -20},
    {"wav/wade4.wav", wade4, -20},
    {"wav/jump.wav", jump, -20},
    {"wav/land.wav", land, -17},
    {"wav/waterjump.wav", waterjump, -19},
    {"wav/waterland.wav", waterland, -17},
    {"wav/explode.wav", explode, -8},
    {"wav/waterexplode.wav", waterexplode, -10},
    {"wav/grenadebounce.wav", grenadebounce, -18},
    {"wav/pin.wav", pin, -20},
    {"wav/fallhurt.wav", fallhurt, -14},
    {"wav/pickup.wav", pickup, -16},
    {"wav/horn.wav", horn, -14},
    {"wav/semishoot.wav", semishoot, -10},
    {"wav/smgshoot.wav", smgshoot, -12},
    {"wav/shotgunshoot.wav", shotgunshoot, -8},
    {"wav/semireload.wav", semireload, -20},
    {"wav/smgreload.wav", smgreload, -20},
    {"wav/shotgunreload.wav", shotgunreload, -20},
    {"wav/cock.wav", cock, -18},
    {"wav/hitground.wav", hitground, -17},
    {"wav/hitplayer.wav", hitplayer, -15},
    {"wav/build.wav", build, -18},
    {"wav/woosh.wav", woosh, -19},
    {"wav/whack.wav", whack, -14},
    {"wav/death.wav", death, -15},
    {"wav/beep1.wav", beep1, -18},
    {"wav/beep2.wav", beep2, -18},
    {"wav/switch.wav", tool_switch, -20},
    {"wav/empty.wav", empty, -20},
    {"wav/intro.wav", intro, -16},
    {"wav/debris.wav", debris, -13},
    {"wav/bounce.wav", bounce, -18},
    {"wav/impact.wav", impact, -17},
}};

} // namespace

std::span<const SoundEntry> assetgen_sound_entries() {
    return sound_entries;
}

bool assetgen_write_sounds(const std::string& out_dir) {
    bool ok = true;
    for(const SoundEntry& e : sound_entries) {
        Wave w = e.make();
        synth_level(w, e.level_db);
        std::vector<uint8_t> bytes = synth_wav_bytes(w);
        std::string path = out_dir + "/" + e.path;
        if(bytes.empty() || !file_write_atomic(path.c_str(), bytes)) {
            std::fprintf(stderr, "korvid-assetgen: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}
