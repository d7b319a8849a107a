varying highp vec2 textureCoordinate;
precision mediump float;
uniform sampler2D videoFrame;
uniform float brightness;
uniform float contrast;
uniform float saturation;
uniform float temperature;

// Replaced by a generated shader holding only the stages in use.
void main()
{
    gl_FragColor = texture2D(videoFrame, textureCoordinate);
}
