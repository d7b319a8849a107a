varying highp vec2 textureCoordinate;
precision mediump float;
uniform sampler2D videoFrame;
uniform float inputAlpha;

// The frame with the weight it is blended in by (source alpha).
void main()
{
    gl_FragColor = vec4(texture2D(videoFrame, textureCoordinate).rgb, inputAlpha);
}
