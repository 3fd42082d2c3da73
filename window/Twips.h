#pragma once

// Places and sizes are designed in twips; 15 twips make one device-independent
// pixel, and Qt's high-DPI scaling takes it from there.
constexpr int twips(int value)
{
    return value / 15;
}
