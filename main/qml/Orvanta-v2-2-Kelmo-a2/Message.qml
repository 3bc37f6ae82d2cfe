// A page that only informs: the station moves on by itself.
import QtQuick

Page {
}
