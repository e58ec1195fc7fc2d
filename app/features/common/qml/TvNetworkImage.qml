import QtQuick
import Tavro.Media

// An artwork image through the application's one image path: http(s) addresses only, decoded at
// decodeWidth × decodeHeight (0 follows the other side), kept in the shared disk cache; drawn to cover
// the item. A delegate that goes away cancels its transfer. `loading` and `failed` let the card show its
// placeholder; an address the path refuses counts as failed.
Image {
    id: image
    property string url: ""
    property int decodeWidth: 0
    property int decodeHeight: 0
    readonly property bool loading: status === Image.Loading
    readonly property bool failed: status === Image.Error || (status === Image.Null && url.length > 0)

    source: Media.imageSource(url)
    sourceSize.width: decodeWidth
    sourceSize.height: decodeHeight
    fillMode: Image.PreserveAspectCrop
    clip: fillMode === Image.PreserveAspectCrop
    asynchronous: true
}
