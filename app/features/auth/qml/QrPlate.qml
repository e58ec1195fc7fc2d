import QtQuick
import Tavro.Ui

// A QR code of `text`, 210 by 210, dark on a white plate with a 12-pixel margin.
Rectangle {
    id: plate
    property alias text: code.text
    width: 234
    height: 234
    radius: 12
    color: "#FFFFFFFF"
    QrCode {
        id: code
        objectName: "account-qr"
        x: 12; y: 12
        width: 210; height: 210
        color: "#FF101010"
        background: "#FFFFFFFF"
    }
}
