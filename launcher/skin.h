#pragma once
// The skin object of a kit window and its sprite configuration. Both only
// hold their arrays; no loader fills them in this program, so every count
// is 0 unless a caller sets the arrays. Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The sprite configuration: a name, three counts (the third is the number
// of buttons) and three arrays of plain records of 88, 112 and 84 bytes.
class CSpriteConfig {
public:
    using Record88 = std::array<std::uint8_t, 88>;
    using Record112 = std::array<std::uint8_t, 112>;
    using Record84 = std::array<std::uint8_t, 84>;

    std::string Name;
    std::vector<Record88> Records88;
    std::vector<Record112> Records112;
    std::vector<Record84> Buttons;  // the button records

    int GetCount1() const { return static_cast<int>(Records88.size()); }
    int GetCount2() const { return static_cast<int>(Records112.size()); }
    int GetBtnCount() const { return static_cast<int>(Buttons.size()); }
};

// One object of a skin; buttons toggle between their two looks.
struct CSkinObject {
    bool Toggled = false;
};

class CSkin {
public:
    // Three arrays of plain records and three of skin objects; the third
    // object array holds the buttons, one per button record.
    std::vector<CSpriteConfig::Record88> Plain1;
    std::vector<CSpriteConfig::Record112> Plain2;
    std::vector<CSpriteConfig::Record84> Plain3;
    std::vector<CSkinObject> Objects1;
    std::vector<CSkinObject> Objects2;
    std::vector<CSkinObject> Buttons;

    CSpriteConfig& GetSpriteConfig() { return m_config; }
    const CSpriteConfig& GetSpriteConfig() const { return m_config; }
    // The button record btn_id. The callers test the index first: an index
    // at or above the button count (or below 0) fails the assertion
    // "btn_id < GetSpriteConfig().GetBtnCount()" and ends the program, in
    // every build, rather than read beside the array.
    const CSpriteConfig::Record84& GetButton(int btn_id) const;

private:
    CSpriteConfig m_config;
};
