varying highp vec2 textureCoordinate;
precision mediump float;
uniform sampler2D videoFrame;
uniform float inputAlpha;

// A texture shown as it is, at the given opacity.
void main()
{
    gl_FragColor = vec4(texture2D(videoFrame, textureCoordinate).rgb, inputAlpha);
}
