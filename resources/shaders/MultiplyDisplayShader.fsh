varying highp vec2 textureCoordinate;
precision mediump float;
uniform sampler2D videoFrame;
uniform float inputAlpha;
uniform float multiply;

// The frame scaled by multiply, blended in with the weight inputAlpha (source alpha).
void main()
{
    gl_FragColor = vec4(min(texture2D(videoFrame, textureCoordinate).rgb * multiply, 1.0), inputAlpha);
}
