#pragma once
// The station model of this product: two AC sides, each with its screen, LED, hatch and status
// groups, an EF socket and a mode-3 socket on the AC board, and a DC charge point with a CHAdeMO
// and a CCS Combo connector on the DC board. The build runs once, at composition.

#include "Modeles/Elements/PointDeCharges/sysmodel.h"

class Model : public SysModel {
public:
    Model() = default;

protected:
    void construire() override;
};
