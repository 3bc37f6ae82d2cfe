// A delayed charge: its place in the queue and the estimated start, and two answers.
import QtQuick

DeuxChoix {
    detail: qsTr("Position %1, début estimé %2 (suivante : %3, %4)")
                .arg(actionsCPP.get_chargeDifferee_positionSelectionnee())
                .arg(actionsCPP.get_chargeDifferee_estimationSelectionnee())
                .arg(actionsCPP.get_chargeDifferee_positionSuivante())
                .arg(actionsCPP.get_chargeDifferee_estimationSuivante())
}
