// The bakeable cars' shared state and the series every car bakes for. Kept
// apart from the bake steps so the game manager links without the bakes.
#include "createacar/BakeableCar.h"

BakeableCarC** BakeableCarC::_m_apCustomCar = nullptr;
CustomCarInfoT* BakeableCarC::_m_apSpecs[4] = {};
BakeableModeE BakeableCarC::_m_eMode = BAKEABLE_MODE_INVALID;
u8 BakeableCarC::_m_bDoubleBuffer = 0;
SeriesE BakeableCarC::_m_eSeries = SERIES_INVALID;
u8 BakeableCarC::_m_bAllInit = 0;
TexMatTypeHdr_t* BakeableCarC::_m_pWorkingBuffer8 = nullptr;
TexMatTypeHdr_t* BakeableCarC::_m_refTex = nullptr;

void BakeableCarC::SetSeriesAll(SeriesE eSeries) {
    _m_eSeries = eSeries;
    if (!_m_bAllInit) return;
    for (CustomCarInfoT* specs : _m_apSpecs)
        if (specs) specs->eSeries = eSeries;
}
